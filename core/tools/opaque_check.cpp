// opaque_check: expands every Rust file under the given directories, as the body of one module,
// with both entries, once with the whole item and twice through the request rounds (every brace
// group without its contents until the core asks for it, and the way the Rust side sends them:
// module and impl bodies in full, other brace groups without their contents), and reports every
// difference.
//
//   opaque_check [--compile-fail DIR]... DIR...
//
// A file that does not lex is a mismatch, unless it lies below a `--compile-fail` directory
// (compile-error fixtures, which need not be valid code): then it is skipped. Prints one line per
// mismatch and a summary; exits 1 when there is any mismatch.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "corpus_args.h"
#include "opaque_rounds.h"
#include "syntax/lexer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const utf::dev::CorpusArgs args = utf::dev::parse_corpus_args(argc, argv);
  if (args.dirs.empty()) {
    std::cerr << "usage: opaque_check [--compile-fail DIR]... DIR...\n";
    return 2;
  }
  std::vector<fs::path> files;
  for (const fs::path& dir : args.dirs) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
    }
    if (ec) {
      std::cerr << "opaque_check: cannot read " << dir.string() << ": " << ec.message() << "\n";
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  const utf::syntax::Lexed attr = utf::syntax::lex("\"sse2\"");
  long expansions = 0, rounds = 0, bridge_rounds = 0, mismatches = 0, skipped = 0;
  for (const fs::path& file : files) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    const std::string source = "mod m {\n" + std::move(text).str() + "\n}";
    const utf::syntax::Lexed item = utf::syntax::lex(source, attr.tokens.size());
    if (item.error) {
      if (args.need_not_compile(file)) {
        ++skipped;
      } else {
        ++mismatches;
        std::cout << file.string() << ": does not lex: " << item.error->message << "\n";
      }
      continue;
    }
    for (bool specialize : {false, true}) {
      const utf::dev::OpaqueRounds r =
          utf::dev::run_opaque_rounds(specialize, attr.tokens, item.tokens);
      ++expansions;
      rounds += r.rounds;
      bridge_rounds += r.bridge_rounds;
      if (r.mismatch.empty()) continue;
      ++mismatches;
      std::cout << file.string() << (specialize ? " (specialize)" : "") << ": " << r.mismatch
                << "\n";
    }
  }
  std::cout << "opaque_check: " << files.size() << " files (" << skipped << " skipped), "
            << expansions << " expansions in " << rounds << " rounds (" << bridge_rounds
            << " as the Rust side sends them), " << mismatches << " mismatches\n";
  return mismatches == 0 ? 0 : 1;
}
