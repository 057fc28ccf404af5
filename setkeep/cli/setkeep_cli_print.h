// setkeep-cli print: renders a saved configuration's clear text into a PDF
// file through the same page renderer as the desktop program's printing.
// Called from main before any application object exists.
#pragma once

// setkeep-cli print FILE.cfg --pdf OUT.pdf [--lang en|de] [--paper a4|letter]
// Exit 0 success, 1 failure (message on stderr), 2 usage error.
int runPrintCommand(int argc, char** argv);
