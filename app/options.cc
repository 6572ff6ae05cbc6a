/*
 * Builds the --help text and turns argv into an Options value. ParseOptions reads the arguments
 * left to right: flags set booleans, value options take the argument after them, and the first bad
 * argument stops the parse with its message in error, leaving Options partly filled. A repeated
 * single-value option keeps its last value, while --eval and --set add to their lists in
 * command-line order.
 */
#include "app/options.h"

#include <cstring>

namespace morbhost {

std::string UsageText() {
  // The exit statuses listed here are the ones main returns: its four constants and 128 plus the
  // signal number.
  return
      "usage: morbhost [options]\n"
      "\n"
      "Runs the MMWR week and year correction on the tables of the data\n"
      "directory, or evaluates expressions with --eval.\n"
      "\n"
      "  --data DIR         data directory of the tables (default ./data)\n"
      "  --module PATH      the module to load (default: libvornex.so beside morbhost)\n"
      "  --support PATH     the support library (default: libsupport.so beside morbhost)\n"
      "  --set NAME=EXPR    create the public variable NAME with the value of EXPR\n"
      "  --eval EXPR        evaluate EXPR and print its value (repeatable, in order)\n"
      "  --colour COLOURS   the screen colours of the patch (default W/B,N/W)\n"
      "  --headless         no terminal: draw on an in-memory screen\n"
      "  --keys TEXT        queue keys before anything runs ({ENTER}, {ESC}, ...)\n"
      "  --dump FILE        write the final screen as text to FILE\n"
      "  --mouse            mouse clicks on (the default)\n"
      "  --no-mouse         mouse clicks off: the terminal keeps them for\n"
      "                     selecting text\n"
      "  --help             show this text\n"
      "  --version          print the program's version\n"
      "\n"
      "Exit status:\n"
      "  0      done: the patch ran (or was left with Esc), or --eval printed\n"
      "  1      a runtime error, or the screen dump could not be written\n"
      "  2      a bad command line, or a terminal that cannot be used\n"
      "  3      refused: the tables, their indexes or the log could not be\n"
      "         opened or failed their checks, the MMWR data could not be\n"
      "         loaded, or an interrupted change left in the data folder could\n"
      "         not be undone; nothing was changed, and the reason is printed\n"
      "  128+N  signal N stopped the run (130 Ctrl+C/SIGINT, 143 SIGTERM,\n"
      "         129 SIGHUP)\n"
      "After an error or a signal, table changes not yet committed are rolled\n"
      "back.\n";
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances i past the value so the loop does not read it again; the next argument is taken as
    // is, so "--data --headless" sets data_dir to "--headless".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    // -h is the only short spelling.
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg == "--headless") {
      o->headless = true;
    } else if (arg == "--mouse") {
      // --mouse and --no-mouse write the same field, so the later one wins.
      o->mouse = true;
    } else if (arg == "--no-mouse") {
      o->mouse = false;
    } else if (arg == "--data") {
      if (!value(&o->data_dir)) return false;
    } else if (arg == "--module") {
      if (!value(&o->module_path)) return false;
    } else if (arg == "--support") {
      if (!value(&o->support_path)) return false;
    } else if (arg == "--colour" || arg == "--color") {
      if (!value(&o->colour)) return false;
    } else if (arg == "--keys") {
      if (!value(&o->keys)) return false;
    } else if (arg == "--dump") {
      if (!value(&o->dump_path)) return false;
    } else if (arg == "--eval") {
      if (!value(&v)) return false;
      o->evals.push_back(v);
    } else if (arg == "--set") {
      if (!value(&v)) return false;
      // Splits at the first '=': "A=B=C" gives NAME "A" and EXPR "B=C", "A=" gives an empty EXPR,
      // and "=x" is rejected.
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--set needs NAME=EXPR, got '" + v + "'";
        return false;
      }
      o->sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  // With no arguments the defaults of Options stand.
  return true;
}

}  // namespace morbhost
