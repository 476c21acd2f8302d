#pragma once

// velmora-check --lsp: the language server on the standard input and output,
// until the client's "exit". Gives the exit status. Makes its own QApplication
// for measuring text with the player's font.
namespace velmora::lsp {

int run_on_stdio(int argc, char* argv[]);

} // namespace velmora::lsp
