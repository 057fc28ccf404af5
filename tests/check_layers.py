#!/usr/bin/env python3
"""Checks that the layers point down: every quoted include of a source file
must name a folder its layer may use, and Qt stays in the front ends (Qt
Widgets in the windows only). Inside a tool the rooms point down too: the
core includes none of its front ends, printing and the chart sit below both
front ends, and a command line includes no window library (Qt Widgets,
desktop/ or a gui/ folder). Prints each offence; exit 1 when there is one."""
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
# Inside a tool folder: which rooms each room may include ("" is the core).
# print/ and chart/ draw for both front ends, so they sit below both.
TOOL_ROOMS = {
    "": {""},
    "print": {"", "print"},
    "chart": {"", "chart"},
    "cli": {"", "print", "chart", "cli"},
    "gui": {"", "print", "chart", "gui"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def room_of(parts):
    """The room of a path inside a tool folder: "" for the core's own files."""
    return parts[1] if len(parts) > 2 and parts[1] in TOOL_ROOMS else ""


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
                    parts = name.split("/")
                    target = parts[0]
                    if "/" in name and target not in allowed:
                        offences.append(f"{where}  ({layer} may not use {target})")
                    elif "gui" in parts[1:-1] and not window:
                        offences.append(f"{where}  (a window folder outside the windows)")
                    elif layer in ("setkeep", "tracepull") and target == layer:
                        here, there = room_of(rel.parts), room_of(parts)
                        if there not in TOOL_ROOMS[here]:
                            offences.append(f"{where}  ({here or 'the core'} may not use {layer}/{there})")
                    if target == "desktop" and front and not window:
                        offences.append(f"{where}  (a command line may not use the windows' desktop/)")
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
