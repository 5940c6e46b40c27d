// Runs a sequence of DiskFile operations on a directory (and staged outputs by
// path), for the real-fault tests, which run it on a full, read-only or
// failing file system.
//
//   files_fault_tool DIR COMMAND...
//
// Commands (each records the error number it raised, 0 for none):
//   open MODE N NAME [LENGTH]   close N   close-all   abandon N   delete NAME
//   write-staged PATH BYTES     a staged output of BYTES bytes by an ordinary path
//   print N BYTES               lines of text until BYTES bytes are printed
//   print-for N SECONDS         lines of text until an error or SECONDS pass
//   input N                     items until the end of the file (62 is the end)
//   get N RECORD
//   fill PREFIX COUNT           creates PREFIX1 ... (closed, empty) until an error
//   shell COMMAND               runs COMMAND with sh
//   expect E                    the last error number must be E
//   expect-open N / expect-closed N
//
// Nothing is written to the terminal unless an expectation fails (the tests
// inject faults into every write). The exit status is 0 when every
// expectation held, 128 + the error number that broke one (128 alone for "no
// error"), 127 for a file number in the wrong state, 1 for a usage error.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_file.h"
#include "services/files/staged_output.h"

namespace {

int Run(vaq::DiskFile& files, const std::vector<std::string>& args) {
  int last = 0;
  std::size_t i = 0;
  auto next = [&]() -> const std::string& {
    if (i >= args.size()) {
      std::fprintf(stderr, "missing argument\n");
      std::exit(1);
    }
    return args[i++];
  };
  auto number = [&] { return std::atoi(next().c_str()); };
  while (i < args.size()) {
    const std::string command = next();
    try {
      if (command == "open") {
        std::string mode = next();
        int n = number();
        std::string name = next();
        int length = 0;
        if (i < args.size() && std::isdigit(static_cast<unsigned char>(args[i][0]))) {
          length = number();
        }
        last = 0;
        files.OpenFile(mode, n, name, length);
      } else if (command == "write-staged") {
        // An output by an ordinary path (any folder, any name length).
        std::string path = next();
        long bytes = std::atol(next().c_str());
        last = 0;
        vaq::StagedOutput output(path);
        output.Write(std::string(static_cast<std::size_t>(bytes), 'x'));
        output.Commit();
      } else if (command == "print-for") {
        int n = number();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(number());
        last = 0;
        const std::string line(78, 'x');
        // About 8 MB a second: a long, steady write that fills no disk.
        while (std::chrono::steady_clock::now() < until) {
          for (int k = 0; k < 100; ++k) files.FilePrint(n, {line});
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      } else if (command == "close") {
        int n = number();
        last = 0;
        files.CloseFile(n);
      } else if (command == "close-all") {
        last = 0;
        files.CloseAllFiles();
      } else if (command == "abandon") {
        int n = number();
        last = 0;
        files.AbandonFile(n);
      } else if (command == "delete") {
        std::string name = next();
        last = 0;
        files.DeleteFile(name);
      } else if (command == "print") {
        int n = number();
        long bytes = std::atol(next().c_str());
        last = 0;
        const std::string line(78, 'x');
        for (long done = 0; done < bytes; done += 80) files.FilePrint(n, {line});
      } else if (command == "input") {
        int n = number();
        last = 0;
        try {
          for (;;) files.InputText(n);
        } catch (const vaq::NumberedError& error) {
          if (error.Number() != vaq::kInputPastEnd) throw;
        }
      } else if (command == "get") {
        int n = number();
        long record = std::atol(next().c_str());
        last = 0;
        files.GetRecord(n, record);
      } else if (command == "fill") {
        std::string prefix = next();
        int count = number();
        last = 0;
        for (int k = 1; k <= count; ++k) {
          files.OpenFile("O", 1, prefix + std::to_string(k));
          files.CloseFile(1);
        }
      } else if (command == "shell") {
        last = std::system(next().c_str()) == 0 ? 0 : 1;
      } else if (command == "expect") {
        int wanted = number();
        if (last != wanted) {
          std::fprintf(stderr, "expected error %d, got %d\n", wanted, last);
          return 128 + last;
        }
      } else if (command == "expect-open" || command == "expect-closed") {
        int n = number();
        if (files.IsOpen(n) != (command == "expect-open")) {
          std::fprintf(stderr, "file %d: not %s\n", n, command.c_str() + 7);
          return 127;
        }
      } else {
        std::fprintf(stderr, "unknown command %s\n", command.c_str());
        return 1;
      }
    } catch (const vaq::NumberedError& error) {
      last = error.Number();
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: files_fault_tool DIR COMMAND...\n");
    return 1;
  }
  vaq::DiskFile files(argv[1]);
  return Run(files, std::vector<std::string>(argv + 2, argv + argc));
}
