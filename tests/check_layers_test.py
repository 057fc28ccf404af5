#!/usr/bin/env python3
"""The layer check catches what it is for: given a small tree with one file
per case, each offending include is reported and each allowed one is not."""
import io
import sys
import tempfile
import contextlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layers  # noqa: E402

# (file, include line, offence expected)
CASES = [
    ("setkeep/core.cpp", '#include "setkeep/gui/main_frame.h"', True),
    ("setkeep/core.cpp", '#include "setkeep/cli/setkeep_cli_print.h"', True),
    ("setkeep/core.cpp", '#include "setkeep/print/page_renderer.h"', True),
    ("setkeep/core.cpp", '#include "setkeep/texts.h"', False),
    ("setkeep/print/page.cpp", '#include "setkeep/gui/config_view.h"', True),
    ("setkeep/print/page.cpp", '#include "setkeep/cli/setkeep_cli_print.h"', True),
    ("setkeep/print/page.cpp", '#include "setkeep/texts.h"', False),
    ("setkeep/cli/main.cpp", '#include "setkeep/gui/dialog_seam.h"', True),
    ("setkeep/cli/main.cpp", '#include "desktop/message_box.h"', True),
    ("setkeep/cli/main.cpp", "#include <QMessageBox>", True),
    ("setkeep/cli/main.cpp", '#include "setkeep/print/page_renderer.h"', False),
    ("setkeep/gui/frame.cpp", '#include "setkeep/cli/setkeep_cli_print.h"', True),
    ("setkeep/gui/frame.cpp", '#include "setkeep/print/page_renderer.h"', False),
    ("setkeep/gui/frame.cpp", '#include "desktop/message_box.h"', False),
    ("tracepull/cli/main.cpp", '#include "tracepull/gui/download_dialog.h"', True),
    ("tracepull/core.cpp", '#include "tracepull/cli/options.h"', True),
    ("tracepull/core.cpp", '#include "setkeep/texts.h"', True),
    ("tracepull/core.cpp", '#include "tracepull/chart/chart_render.h"', True),
    ("tracepull/chart/scene.cpp", '#include "tracepull/gui/chart_window.h"', True),
    ("tracepull/cli/main.cpp", '#include "tracepull/chart/chart_render.h"', False),
    ("config/report.cpp", '#include "setkeep/texts.h"', True),
    ("link/channel.cpp", '#include "platform/socket.h"', False),
]


def offences_for(rel, line):
    with tempfile.TemporaryDirectory() as root:
        path = Path(root) / rel
        path.parent.mkdir(parents=True)
        path.write_text(line + "\n", encoding="utf-8")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            result = check_layers.main(root)
        return result, out.getvalue()


def main():
    failures = 0
    for rel, line, expected in CASES:
        result, printed = offences_for(rel, line)
        if (result == 1) != expected or bool(printed) != expected:
            failures += 1
            print(f"{rel}: {line}: expected {'an offence' if expected else 'none'}, got {printed.strip() or 'none'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
