// expand_bench: expansion throughput of the core through `utf1_expand`, the entry the Rust bridge
// calls, on generated Rust source.
//
// Each case lexes generated source with the core's lexer, encodes the attribute's and the item's
// tokens (every token written in full), and then times decode, rewrite and encode of one
// expansion per iteration. The `_rounds` cases send the item as the bridge does instead: module
// and impl bodies in full, every other brace group without its contents until the core asks for
// it, then with everything inside it, one call per round (`_all_opaque`: every brace group without
// its contents, a group asked for with its own brace groups opaque, as the bridge sent them
// before), and time every call of one expansion (the rounds' inputs are encoded
// beforehand). Counters:
//   tokens/s      input records (attribute and item, `Close` records included) per second
//   tokens        input records of one expansion
//   in_bytes      size of the two encoded inputs; out_bytes the size of the encoded output
//   heap/in       peak heap bytes live during one expansion, over in_bytes
//   out_tokens    records of the output
//   instr/token   user-space instructions per input record, from the processor's counter where
//                 Linux lets the program read it: it drifts far less with the machine's load than
//                 time does
//   calls         (`_rounds` cases) calls into the core per expansion; `tokens` and `tokens/s`
//                 then count the records of the whole item, `sent` the records of all calls
// The heap figure comes from the counting `operator new` below: it is the memory the core itself
// takes for one call (its decoded buffers, its output and the encoded result).
//
// Run: `build/release/expand_bench` (see bench/core_throughput.sh for both optimization levels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef __linux__
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "exchange.h"
#include "opaque_rounds.h"
#include "syntax/lexer.h"
#include "syntax/token.h"
#include "utf_core.h"

// ---- Heap accounting ----------------------------------------------------------------------------
// Every plain `new` of this program goes through these replacements, which keep the size in a
// header before the block so that `delete` can subtract it. Single-threaded, like the benchmarks.

namespace {

struct HeapCounter {
  size_t live = 0;
  size_t peak = 0;
};

HeapCounter heap_counter;

constexpr size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(size_t size) noexcept {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  heap_counter.live += size;
  if (heap_counter.live > heap_counter.peak) heap_counter.peak = heap_counter.live;
  return static_cast<char*>(block) + kHeader;
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  heap_counter.live -= *static_cast<size_t*>(block);
  std::free(block);
}

void* counted_alloc_or_throw(size_t size) {
  void* p = counted_alloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t size) { return counted_alloc_or_throw(size); }
void* operator new[](size_t size) { return counted_alloc_or_throw(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace {

// ---- Instruction counting -----------------------------------------------------------------------
// A counter of this thread's user-space instructions, or none where the system refuses one.

class InstructionCounter {
 public:
  InstructionCounter() {
#ifdef __linux__
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
#endif
  }
  ~InstructionCounter() {
#ifdef __linux__
    if (fd_ >= 0) close(fd_);
#endif
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;

  bool available() const { return fd_ >= 0; }
  // Instructions counted so far (0 without a counter).
  uint64_t read() const {
    uint64_t value = 0;
#ifdef __linux__
    if (fd_ >= 0 && ::read(fd_, &value, sizeof value) != sizeof value) value = 0;
#endif
    return value;
  }

 private:
  int fd_ = -1;
};

// ---- Generated inputs ---------------------------------------------------------------------------

// A safe function of about 40 tokens with a doc comment, as a SIMD kernel's scalar tail looks.
void append_function(std::string& s, size_t i, std::string_view indent = "    ") {
  const std::string n = std::to_string(i);
  s.append(indent).append("/// Kernel ").append(n).append(".\n");
  s.append(indent).append("pub fn f").append(n).append("(a: &[u32], b: u32) -> u32 {\n");
  s.append(indent).append("    let mut s = b;\n");
  s.append(indent).append("    for x in a.iter() { s = s.wrapping_add(*x ^ ").append(n);
  s.append("); }\n");
  s.append(indent).append("    s\n");
  s.append(indent).append("}\n");
}

// `mod m { ... }` with `n` items: functions, and every tenth item a struct.
std::string module_source(size_t n) {
  std::string s = "mod m {\n";
  for (size_t i = 0; i < n; ++i) {
    if (i % 10 == 9) {
      s.append("    pub struct S").append(std::to_string(i)).append("(pub [u32; 8]);\n");
    } else {
      append_function(s, i);
    }
  }
  s.append("}\n");
  return s;
}

std::string impl_source(size_t n) {
  std::string s = "impl Lanes {\n";
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    s.append("    pub fn m").append(k).append("(&self, k: u32) -> u32 {\n");
    s.append("        self.0.iter().fold(k ^ ").append(k);
    s.append(", |s, x| s.wrapping_add(*x))\n    }\n");
  }
  s.append("}\n");
  return s;
}

// `mod m0 { mod m1 { ... } ... }`: `depth` modules nested in each other, each opening with the
// next one and then holding its share of `n` functions.
std::string nested_module_source(size_t depth, size_t n) {
  std::string s;
  for (size_t level = 0; level < depth; ++level) {
    s.append(level * 4, ' ').append("mod m").append(std::to_string(level)).append(" {\n");
  }
  size_t next = 0;
  for (size_t level = depth; level-- > 0;) {
    const std::string indent((level + 1) * 4, ' ');
    const size_t share = n / depth + (level < n % depth ? 1 : 0);
    for (size_t k = 0; k < share; ++k) append_function(s, next++, indent);
    s.append(level * 4, ' ').append("}\n");
  }
  return s;
}

// `mod m { ... }` with `n` trait impls whose methods name `Self::Output`: each such body is asked
// for when it was sent without its contents, so an expansion as the bridge makes it takes a
// second call.
std::string trait_impls_source(size_t n) {
  std::string s = "mod m {\n";
  for (size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    s.append("    pub struct V").append(k).append("(pub [u32; 8]);\n");
    s.append("    impl core::ops::Add for V").append(k).append(" {\n");
    s.append("        type Output = Self;\n");
    s.append("        fn add(self, o: Self) -> Self::Output {\n");
    s.append("            let mut r: Self::Output = self;\n");
    s.append("            for (x, y) in r.0.iter_mut().zip(o.0) { *x = x.wrapping_add(y ^ ");
    s.append(k).append("); }\n            r\n        }\n    }\n");
  }
  s.append("}\n");
  return s;
}

// One function whose body is about `bytes` bytes of statements.
std::string big_function_source(size_t bytes) {
  std::string s = "pub fn big(a: &[u32; 16], b: u32) -> u32 {\n    let mut s = b;\n";
  for (size_t i = 0; s.size() < bytes; ++i) {
    s.append("    s = s.wrapping_mul(31).wrapping_add(a[").append(std::to_string(i % 16));
    s.append("] ^ ").append(std::to_string(i)).append(");\n");
  }
  s.append("    s\n}\n");
  return s;
}

// ---- Encoded inputs -----------------------------------------------------------------------------

struct Case {
  uint32_t entry = UTF1_ENTRY_TARGET_FEATURE;
  utf::List<uint8_t> attr, item;
  uint32_t records = 0;  // input records of both buffers
};

// The tokens of `source` as the bridge sends them: no references, every token in full.
utf::List<uint8_t> encode_input(std::string_view source, uint32_t first_origin, uint32_t& records) {
  utf::syntax::Lexed lexed = utf::syntax::lex(source, first_origin);
  if (lexed.error) std::abort();  // the generators make valid Rust
  for (utf::syntax::Token& t : lexed.tokens.tokens) t.origin = utf::syntax::TokenIndex::None;
  records += lexed.tokens.size();
  return utf::exchange::encode(lexed.tokens).bytes;
}

void put_u32(utf::List<uint8_t>& b, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// The input records of `buf` as the bridge writes them: every token in full, and an opaque group
// (an `Open` marked opaque, directly followed by its `Close`) as one OPAQUE record.
utf::List<uint8_t> encode_sent(const utf::syntax::TokenBuffer& buf) {
  using utf::syntax::TokenKind;
  utf::List<uint8_t> b;
  for (char c : std::string_view(UTF1_MAGIC)) b.push_back(static_cast<uint8_t>(c));
  put_u32(b, UTF1_VERSION);
  put_u32(b, 0);  // the record count, written at the end
  uint32_t records = 0;
  for (uint32_t i = 0; i < buf.size(); ++i, ++records) {
    const utf::syntax::Token& t = buf[i];
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        b.push_back(t.kind == TokenKind::Ident ? UTF1_TAG_IDENT : UTF1_TAG_LITERAL);
        put_u32(b, t.span.id);
        put_u32(b, static_cast<uint32_t>(t.text.size()));
        for (char c : t.text) b.push_back(static_cast<uint8_t>(c));
        break;
      case TokenKind::Punct:
        b.push_back(UTF1_TAG_PUNCT);
        put_u32(b, t.span.id);
        b.push_back(static_cast<uint8_t>(t.ch));
        b.push_back(t.joint ? 1 : 0);
        break;
      case TokenKind::Open:
        if (t.opaque) {
          b.push_back(UTF1_TAG_OPAQUE);
          b.push_back(static_cast<uint8_t>(
              (t.opens_inner_attribute ? UTF1_OPAQUE_INNER_ATTRIBUTE : 0) |
              (t.names_nothing_generated ? UTF1_OPAQUE_NO_GENERATED_NAMES : 0) |
              (t.holds_no_self_or_macro ? UTF1_OPAQUE_NO_SELF_OR_MACRO : 0)));
        } else {
          b.push_back(UTF1_TAG_OPEN);
          b.push_back(static_cast<uint8_t>(t.delim));
        }
        put_u32(b, t.group_span.id);
        put_u32(b, t.span.id);
        put_u32(b, buf[t.partner].span.id);
        if (t.opaque) i = t.partner;
        break;
      case TokenKind::Close:
        b.push_back(UTF1_TAG_CLOSE);
        break;
    }
  }
  for (int k = 0; k < 4; ++k) b[8 + k] = static_cast<uint8_t>(records >> (8 * k));
  return b;
}

Case make_case(uint32_t entry, std::string_view attr, const std::string& item) {
  Case c;
  c.entry = entry;
  c.attr = encode_input(attr, 0, c.records);
  c.item = encode_input(item, c.records, c.records);
  return c;
}

uint32_t read_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void run(benchmark::State& state, const Case& c) {
  // One expansion outside the timed loop: checks success and measures the peak heap.
  Utf1Output out{};
  const size_t live_before = heap_counter.live;
  heap_counter.peak = live_before;
  if (utf1_expand(c.entry, c.attr.data(), c.attr.size(), c.item.data(), c.item.size(), &out) !=
          UTF1_SUCCESS ||
      out.len < 12) {
    state.SkipWithError("the expansion failed");
    utf1_free(out.data, out.len);
    return;
  }
  const size_t peak = heap_counter.peak - live_before;
  const size_t out_bytes = out.len;
  const uint32_t out_records = read_u32(out.data + 8);
  utf1_free(out.data, out.len);

  static const InstructionCounter instructions;
  const uint64_t instructions_before = instructions.read();
  for (auto _ : state) {
    utf1_expand(c.entry, c.attr.data(), c.attr.size(), c.item.data(), c.item.size(), &out);
    benchmark::DoNotOptimize(out.data);
    utf1_free(out.data, out.len);
  }
  const uint64_t instructions_spent = instructions.read() - instructions_before;

  const double in_bytes = static_cast<double>(c.attr.size() + c.item.size());
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(c.records),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tokens"] = c.records;
  state.counters["out_tokens"] = out_records;
  state.counters["in_bytes"] = in_bytes;
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
  state.counters["heap/in"] = static_cast<double>(peak) / in_bytes;
  if (instructions.available() && state.iterations() > 0) {
    state.counters["instr/token"] = static_cast<double>(instructions_spent) /
                                    static_cast<double>(state.iterations()) / c.records;
  }
}

// An expansion as the bridge makes it: the item's input of each call, the first with the brace
// groups other than module and impl bodies sent without their contents (with `all_opaque`, every
// brace group), each next one with the groups the core asked for filled in (whole, or with
// `all_opaque` with their own brace groups opaque); after eight rounds
// with requests everything goes in full, as on the Rust side.
struct RoundsCase {
  uint32_t entry = UTF1_ENTRY_TARGET_FEATURE;
  utf::List<uint8_t> attr;
  std::vector<utf::List<uint8_t>> items;
  uint32_t records = 0;  // records of the attribute and the whole item
  uint32_t sent = 0;     // records of every call's inputs
};

RoundsCase make_rounds_case(uint32_t entry, std::string_view attr_source,
                            const std::string& item_source, bool all_opaque = false) {
  RoundsCase c;
  c.entry = entry;
  c.attr = encode_input(attr_source, 0, c.records);
  const uint32_t attr_records = c.records;
  utf::syntax::Lexed item = utf::syntax::lex(item_source, attr_records);
  if (item.error) std::abort();
  c.records += item.tokens.size();
  // The encoder above gives what the exchange's own encoder gives for a buffer sent in full.
  {
    utf::syntax::TokenBuffer whole = item.tokens;
    for (utf::syntax::Token& t : whole.tokens) t.origin = utf::syntax::TokenIndex::None;
    const utf::List<uint8_t> a = encode_sent(whole), b = utf::exchange::encode(whole).bytes;
    if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin())) std::abort();
  }
  constexpr int kOpaqueRounds = 8;
  std::vector<bool> full = all_opaque ? std::vector<bool>(item.tokens.size(), false)
                                      : utf::dev::bridge_read_bodies(item.tokens);
  for (int round = 1;; ++round) {
    if (round > kOpaqueRounds) full.assign(item.tokens.size(), true);
    const utf::dev::Sent sent = utf::dev::hollow(item.tokens, attr_records, full);
    c.items.push_back(encode_sent(sent.buf));
    c.sent += attr_records + sent.buf.size();
    Utf1Output out{};
    const utf::List<uint8_t>& bytes = c.items.back();
    const int32_t status =
        utf1_expand(c.entry, c.attr.data(), c.attr.size(), bytes.data(), bytes.size(), &out);
    if (status != UTF1_CONTENTS_NEEDED) {
      utf1_free(out.data, out.len);
      if (status != UTF1_SUCCESS) std::abort();
      return c;
    }
    for (size_t at = 0; at + 4 <= out.len; at += 4) {
      const uint32_t k = read_u32(out.data + at) - attr_records;
      if (k >= sent.buf.size() || !sent.buf[k].opaque || round > kOpaqueRounds) std::abort();
      if (all_opaque) {
        full[sent.original[k]] = true;
      } else {
        utf::dev::read_whole(item.tokens, sent.original[k], full);
      }
    }
    utf1_free(out.data, out.len);
  }
}

void run_rounds(benchmark::State& state, const RoundsCase& c) {
  static const InstructionCounter instructions;
  const uint64_t instructions_before = instructions.read();
  for (auto _ : state) {
    for (const utf::List<uint8_t>& item : c.items) {
      Utf1Output out{};
      utf1_expand(c.entry, c.attr.data(), c.attr.size(), item.data(), item.size(), &out);
      benchmark::DoNotOptimize(out.data);
      utf1_free(out.data, out.len);
    }
  }
  const uint64_t instructions_spent = instructions.read() - instructions_before;
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(c.records),
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["tokens"] = c.records;
  state.counters["sent"] = c.sent;
  state.counters["calls"] = static_cast<double>(c.items.size());
  if (instructions.available() && state.iterations() > 0) {
    state.counters["instr/token"] = static_cast<double>(instructions_spent) /
                                    static_cast<double>(state.iterations()) / c.records;
  }
}

std::string nested_4_source(size_t n) { return nested_module_source(4, n); }

// One call on the whole item of `source(argument)` under `#[unsafe_target_feature("avx2")]`.
template <std::string (*source)(size_t)>
void bm_whole(benchmark::State& state) {
  run(state, make_case(UTF1_ENTRY_TARGET_FEATURE, "\"avx2\"",
                       source(static_cast<size_t>(state.range(0)))));
}

// The same as the bridge sends it (`all_opaque`: every brace group as one record).
template <std::string (*source)(size_t), bool all_opaque = false>
void bm_rounds(benchmark::State& state) {
  run_rounds(state, make_rounds_case(UTF1_ENTRY_TARGET_FEATURE, "\"avx2\"",
                                     source(static_cast<size_t>(state.range(0))), all_opaque));
}

void bm_specialize(benchmark::State& state) {
  const Case c = make_case(UTF1_ENTRY_SPECIALIZE, "\"sse2\", \"sse4.1\", \"avx\", \"avx2\"",
                           module_source(static_cast<size_t>(state.range(0))));
  run(state, c);
}

}  // namespace

BENCHMARK(bm_whole<module_source>)
    ->Name("module_items")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK(bm_whole<impl_source>)->Name("impl_methods")->Arg(100);
BENCHMARK(bm_whole<big_function_source>)->Name("function_body_bytes")->Arg(1 << 20);
BENCHMARK(bm_specialize)->Name("specialize_4_sets_items")->Arg(1000);
BENCHMARK(bm_whole<nested_4_source>)->Name("modules_4_deep_functions")->Arg(1000);
BENCHMARK(bm_whole<trait_impls_source>)->Name("module_trait_impls")->Arg(300);
BENCHMARK(bm_rounds<trait_impls_source>)->Name("module_trait_impls_rounds")->Arg(300);
BENCHMARK(bm_rounds<module_source>)->Name("module_items_rounds")->Arg(1000);
BENCHMARK(bm_rounds<nested_4_source>)->Name("modules_4_deep_functions_rounds")->Arg(1000);
BENCHMARK(bm_rounds<nested_4_source, true>)
    ->Name("modules_4_deep_functions_rounds_all_opaque")
    ->Arg(1000);
