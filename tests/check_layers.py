#!/usr/bin/env python3
"""Checks that the layers point down: every quoted include of a source file
must name a folder its layer may use, and Qt stays in the front ends (Qt
Widgets in the windows only). Prints each offence; exit 1 when there is one."""
import re
import sys
from pathlib import Path

ALLOWED = {
    "platform": {"platform"},
    "link": {"platform", "link"},
    "fieldbus": {"platform", "link", "fieldbus"},
    "config": {"platform", "link", "fieldbus", "config"},
    "desktop": {"platform", "desktop"},
    "setkeep": {"platform", "link", "fieldbus", "config", "desktop", "setkeep"},
    "tracepull": {"platform", "link", "desktop", "tracepull"},
    "sim": {"platform", "sim"},
}
WIDGETS = re.compile(
    r"^(QtWidgets|QApplication|QWidget|QMainWindow|QDialog\w*|QMessageBox|QFileDialog|QMenu\w*|QStatusBar|QToolBar|"
    r"QAction|QAbstract(Button|ItemView|ScrollArea|Slider|SpinBox)|QPushButton|QRadioButton|QCheckBox|QButtonGroup|"
    r"QLabel|QLineEdit|QComboBox|QPlainTextEdit|QTextEdit|QTextBrowser|QProgressBar|QGroupBox|QFrame|QSplitter|"
    r"QTreeWidget\w*|QTreeView|QListWidget\w*|QListView|QTableWidget\w*|QTableView|QHeaderView|QScrollArea|"
    r"QScrollBar|QStyle\w*|QSizePolicy|QLayout|QBoxLayout|QHBoxLayout|QVBoxLayout|QGridLayout|QFormLayout|"
    r"QSpacerItem|QStackedWidget|QTabWidget|QToolButton|QPrintDialog|QPrintPreview\w*|QPageSetupDialog|"
    r"QAccessibleWidget)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main(root):
    root = Path(root)
    offences = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            rel = path.relative_to(root)
            # Qt Charts draws through Qt Widgets' graphics view: the chart
            # library is window code, whichever front end draws with it.
            window = layer == "desktop" or (len(rel.parts) > 2 and rel.parts[1] in ("gui", "chart"))
            front = window or (len(rel.parts) > 2 and rel.parts[1] == "cli")
            qt_allowed = front or rel.parts[:2] in (("platform", "qt"), ("setkeep", "print"))
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                quote, name = m.groups()
                where = f"{rel}:{number}: {line.strip()}"
                if quote == '"':
                    target = name.split("/")[0]
                    if "/" in name and target not in allowed:
                        offences.append(f"{where}  ({layer} may not use {target})")
                elif name.startswith("Q"):
                    header = name.split("/")[-1]
                    if not qt_allowed:
                        offences.append(f"{where}  (Qt outside the front ends)")
                    elif not window and (WIDGETS.match(header) or name.startswith("QtWidgets")):
                        offences.append(f"{where}  (Qt Widgets outside the windows)")
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent))
