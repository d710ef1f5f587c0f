// The program's entry: parses the command line and runs the window, serve mode or one
// bridge command. main() only calls run().
//
//   dravona                          the window (without a display: how to use --serve)
//   dravona --serve [--port N] [--data DIR]
//   dravona invoke COMMAND 'JSON' [--data DIR]
#pragma once

namespace dravona {

int run(int argc, char** argv);

}  // namespace dravona
