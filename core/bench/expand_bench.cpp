// expand_bench: expansion throughput of the core through `utf1_expand`, the entry the Rust bridge
// calls, on generated Rust source.
//
// Each case lexes generated source with the core's lexer, encodes the attribute's and the item's
// tokens as the bridge would (every token written in full), and then times decode, rewrite and
// encode of one expansion per iteration. Counters:
//   tokens/s      input records (attribute and item, `Close` records included) per second
//   tokens        input records of one expansion
//   in_bytes      size of the two encoded inputs; out_bytes the size of the encoded output
//   heap/in       peak heap bytes live during one expansion, over in_bytes
//   out_tokens    records of the output
//   instr/token   user-space instructions per input record, from the processor's counter where
//                 Linux lets the program read it: it drifts far less with the machine's load than
//                 time does
// The heap figure comes from the counting `operator new` below: it is the memory the core itself
// takes for one call (its decoded buffers, its output and the encoded result).
//
// Run: `build/release/expand_bench` (see bench/core_throughput.sh for both optimization levels).
#include <benchmark/benchmark.h>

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

void bm_module(benchmark::State& state) {
  const Case c = make_case(UTF1_ENTRY_TARGET_FEATURE, "\"avx2\"",
                           module_source(static_cast<size_t>(state.range(0))));
  run(state, c);
}

void bm_impl(benchmark::State& state) {
  const Case c = make_case(UTF1_ENTRY_TARGET_FEATURE, "\"avx2\"",
                           impl_source(static_cast<size_t>(state.range(0))));
  run(state, c);
}

void bm_big_function(benchmark::State& state) {
  const Case c = make_case(UTF1_ENTRY_TARGET_FEATURE, "\"avx2\"",
                           big_function_source(static_cast<size_t>(state.range(0))));
  run(state, c);
}

void bm_specialize(benchmark::State& state) {
  const Case c = make_case(UTF1_ENTRY_SPECIALIZE, "\"sse2\", \"sse4.1\", \"avx\", \"avx2\"",
                           module_source(static_cast<size_t>(state.range(0))));
  run(state, c);
}

}  // namespace

BENCHMARK(bm_module)->Name("module_items")->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(bm_impl)->Name("impl_methods")->Arg(100);
BENCHMARK(bm_big_function)->Name("function_body_bytes")->Arg(1 << 20);
BENCHMARK(bm_specialize)->Name("specialize_4_sets_items")->Arg(1000);
