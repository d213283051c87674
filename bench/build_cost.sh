#!/usr/bin/env bash
# What the macros cost the crates that use them, in build time, measured against the alternatives.
#
#   bench/build_cost.sh [edit] [clean] [timings] [derive]      (no argument: all four)
#
# edit     Edit-compile cycle. Consumer crates with N functions each: (a) plain, (b) written by
#          hand in the shape the macro expands to, (c) plain under one module-level attribute, and
#          plain with one attribute per function; the same two under the floor macro, a macro
#          without dependencies that emits exactly the expansion of (b) for these functions in
#          plain Rust (the least any macro producing that output can cost); and, for the
#          compiler's own share, plain with one attribute per function of two more macros without
#          dependencies: one that returns the item as it is, one that rebuilds every token tree of
#          it. Times `cargo check` and `cargo build` of each after touching its source (so only the
#          consumer recompiles) and prints (c)/(b), (c)/floor, the macro's cost per function and
#          the floor's, and (b)/(a). Where `perf` can count instructions, it also counts those of
#          `cargo check` of every shape (the median of INSTR_RUNS runs, round by round), which
#          drift by well under 1% where timings drift by 30%, and prints the same ratios and the
#          macro's instructions per function.
# clean    Clean build. One small consumer, built from scratch (`cargo build`, debug and release,
#          at -jJOBS and at Cargo's default job count) against this crate; against a macro built
#          on syn (features "full") and quote that does the same rewrite (syn_rewrite); against a
#          pass-through attribute on the same two (syn_pass: it parses the item and prints it back,
#          which is the least a syn macro costs, not a peer doing the same work); against the
#          floor macro and against a pass-through macro without dependencies. Prints elapsed and
#          processor time (children included) of the same runs and the ratios to this crate's
#          build, and where perf can count them, the instructions of the same builds (the median
#          of INSTR_RUNS rounds) and their ratios. Clean builds run without incremental
#          compilation, as Cargo builds crates from a registry.
# timings  One clean `cargo build --timings -jJOBS` of the consumer of this crate, broken down by
#          unit (the build script's C++ compile is its "run" unit).
# derive   The marginal clean-build cost in a project that already builds syn: the small consumer
#          also derives serde's traits (serde with "derive", from the local cargo registry), built
#          from scratch without an attribute macro, with this crate and with the two syn peers,
#          at -j2 and at Cargo's default job count, where the C++ compile can overlap syn's.
#          Prints each one's elapsed and processor time over the consumer without an attribute
#          macro, and the instructions of the four builds.
#
# Every figure comes from bench/interleave.sh: the variants run round by round, so that a change
# in the machine's load falls on all of them alike; it prints medians and same-round ratios.
#
# Settings (environment): N=2000 functions, RUNS=10 rounds per edit-cycle figure, INSTR_RUNS=3
# per instruction count, CLEAN_RUNS=5 per clean-build figure, WARMUP=1, JOBS=2, CRATE=<this repository> (the crate measured; a
# snapshot of its package files is taken at the start), ALT_CRATE=<none> (another version of the
# crate, such as a checkout with a different build script, measured beside it by every section), WORK=<new temporary directory> (kept afterwards, so the generated crates and the raw
# figures can be looked at).
#
# Needs bash, awk and cargo. syn and quote are fetched from crates.io once, by cargo;
# every timed command runs with `--offline`.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
N="${N:-2000}"
RUNS="${RUNS:-10}"
INSTR_RUNS="${INSTR_RUNS:-3}"
CLEAN_RUNS="${CLEAN_RUNS:-5}"
WARMUP="${WARMUP:-1}"
JOBS="${JOBS:-2}"
CRATE="${CRATE:-$(dirname "$here")}"
WORK="${WORK:-$(mktemp -d "${TMPDIR:-/tmp}/utf-build-cost.XXXXXX")}"

sections=("$@")
((${#sections[@]})) || sections=(edit clean timings derive)
for s in "${sections[@]}"; do
  case "$s" in
    edit | clean | timings | derive) ;;
    *) echo "usage: $0 [edit] [clean] [timings] [derive]" >&2; exit 2 ;;
  esac
done

if ! command -v cargo >/dev/null 2>&1; then
  echo "error: cargo not found." >&2
  exit 1
fi
interleave="$here/interleave.sh"

mkdir -p "$WORK"
echo "work directory: $WORK"
echo "machine: $(nproc) cores; $(uptime | sed 's/.*load/load/')"
echo "$(rustc --version); $(cargo --version); $(c++ --version 2>/dev/null | head -n1)"

# ---- The crates under test --------------------------------------------------------------------

# snapshot FROM TO: the package files of the crate, so edits made to it during the run change nothing.
snapshot() {
  rm -rf "$2"
  mkdir -p "$2/core"
  cp -R "$1/Cargo.toml" "$1/build.rs" "$1/src" "$1/README.md" "$2/"
  cp -R "$1/core/include" "$1/core/src" "$2/core/"
}
crate="$WORK/crates/unsafe-target-feature"
snapshot "$CRATE" "$crate"
peers=(this)
if [[ -n "${ALT_CRATE:-}" ]]; then
  alt_crate="$WORK/crates/alt/unsafe-target-feature"
  snapshot "$ALT_CRATE" "$alt_crate"
  # Its own package name, so that one workspace can depend on both.
  sed -i 's/^name = "unsafe-target-feature"$/name = "unsafe-target-feature-alt"/' "$alt_crate/Cargo.toml"
  alt_dep="unsafe-target-feature = { package = \"unsafe-target-feature-alt\", path = \"$alt_crate\" }"
  peers+=(alt)
fi
peers+=(syn_pass syn_rewrite floor plain)

# A pass-through attribute on the usual syn + quote stack: parses the item, prints it back.
syn_peer="$WORK/crates/passthrough-syn"
mkdir -p "$syn_peer/src"
cat >"$syn_peer/Cargo.toml" <<'EOF'
[package]
name = "passthrough-syn"
version = "0.1.0"
edition = "2021"

[lib]
proc-macro = true

[dependencies]
syn = { version = "2", features = ["full"] }
quote = "1"
EOF
cat >"$syn_peer/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    let _features = syn::parse_macro_input!(attr as syn::LitStr);
    let item = syn::parse_macro_input!(item as syn::Item);
    quote::quote!(#item).into()
}
EOF

# The same rewrite on the usual syn + quote stack: parses the item and writes what this crate's
# macro writes for the functions generated below (one attribute each, or one on a module of them),
# token for token as the floor macro does: `#[inline(always)]`, the function's own attributes and
# signature around an inner `#[target_feature] unsafe fn` with its parameters and body, and the
# call of it in an `unsafe` block. The peer a macro author would write with these libraries.
syn_rewrite_peer="$WORK/crates/rewrite-syn"
mkdir -p "$syn_rewrite_peer/src"
cat >"$syn_rewrite_peer/Cargo.toml" <<'EOF'
[package]
name = "rewrite-syn"
version = "0.1.0"
edition = "2021"

[lib]
proc-macro = true

[dependencies]
proc-macro2 = "1"
syn = { version = "2", features = ["full"] }
quote = "1"
EOF
cat >"$syn_rewrite_peer/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;
use proc_macro2::TokenStream as TokenStream2;
use quote::{format_ident, quote};
use syn::{FnArg, Item, ItemFn, LitStr, Pat, Token};

// `[attributes] [vis] fn name(params) -> ret { body }` becomes the safe wrapper around an inner
// unsafe function that enables the feature.
fn rewrite_fn(function: ItemFn, feature: &LitStr) -> TokenStream2 {
    let ItemFn { attrs, vis, sig, block } = function;
    let inner = format_ident!("_impl_{}", sig.ident, span = sig.ident.span());
    let args = sig.inputs.iter().map(|arg| match arg {
        FnArg::Typed(typed) => match &*typed.pat {
            Pat::Ident(pat) => pat.ident.clone(),
            _ => panic!("a parameter named by an identifier"),
        },
        FnArg::Receiver(_) => panic!("a free function"),
    });
    let mut inner_sig = sig.clone();
    inner_sig.ident = inner.clone();
    inner_sig.unsafety = Some(<Token![unsafe]>::default());
    quote! {
        #[inline(always)]
        #(#attrs)*
        #vis #sig {
            #[target_feature(enable = #feature)]
            #[deny(unsafe_op_in_unsafe_fn)]
            #inner_sig #block
            unsafe { #inner(#(#args),*) }
        }
    }
}

#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    let feature = syn::parse_macro_input!(attr as LitStr);
    let out = match syn::parse_macro_input!(item as Item) {
        Item::Fn(function) => rewrite_fn(function, &feature),
        Item::Mod(mut module) => {
            if let Some((_, items)) = &mut module.content {
                *items = std::mem::take(items)
                    .into_iter()
                    .map(|item| match item {
                        Item::Fn(function) => Item::Verbatim(rewrite_fn(function, &feature)),
                        other => other,
                    })
                    .collect();
            }
            quote!(#module)
        }
        _ => panic!("a function or a module"),
    };
    out.into()
}
EOF

# macro_crate DIR NAME: the manifest of a proc-macro crate without dependencies.
macro_crate() {
  mkdir -p "$1/src"
  printf '[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\n\n[lib]\nproc-macro = true\n' \
    "$2" >"$1/Cargo.toml"
}

# A pass-through attribute without dependencies.
plain_peer="$WORK/crates/passthrough-plain"
macro_crate "$plain_peer" passthrough-plain
cat >"$plain_peer/src/lib.rs" <<'EOF'
use proc_macro::TokenStream;

#[proc_macro_attribute]
pub fn unsafe_target_feature(_attr: TokenStream, item: TokenStream) -> TokenStream {
    item
}
EOF

# A macro without dependencies that rebuilds every token tree of the item, the least work any macro
# does that changes tokens: the compiler's own cost of handing tokens over and taking them back.
rebuild_peer="$WORK/crates/rebuild-plain"
macro_crate "$rebuild_peer" rebuild-plain
cat >"$rebuild_peer/src/lib.rs" <<'EOF'
use proc_macro::{Group, TokenStream, TokenTree};

fn rebuild(stream: TokenStream) -> TokenStream {
    stream
        .into_iter()
        .map(|tree| match tree {
            TokenTree::Group(g) => {
                let mut new = Group::new(g.delimiter(), rebuild(g.stream()));
                new.set_span(g.span());
                TokenTree::Group(new)
            }
            other => other,
        })
        .collect()
}

#[proc_macro_attribute]
pub fn unsafe_target_feature(_attr: TokenStream, item: TokenStream) -> TokenStream {
    rebuild(item)
}
EOF

# The floor: a macro without dependencies that emits exactly what this crate's macro emits for the
# functions generated below (one attribute each, or one on a module of them), in plain Rust on
# `proc_macro` alone.
floor_peer="$WORK/crates/rewrite-plain"
macro_crate "$floor_peer" rewrite-plain
cat >"$floor_peer/src/lib.rs" <<'EOF'
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

fn punct(c: char) -> TokenTree {
    TokenTree::Punct(Punct::new(c, Spacing::Alone))
}

fn ident(s: &str) -> TokenTree {
    TokenTree::Ident(Ident::new(s, Span::call_site()))
}

fn group(d: Delimiter, tokens: Vec<TokenTree>) -> TokenTree {
    TokenTree::Group(Group::new(d, tokens.into_iter().collect()))
}

fn is_ident(t: &TokenTree, s: &str) -> bool {
    matches!(t, TokenTree::Ident(i) if i.to_string() == s)
}

// `#[name(args)]`
fn attribute(out: &mut Vec<TokenTree>, name: &str, args: Vec<TokenTree>) {
    out.push(punct('#'));
    out.push(group(Delimiter::Bracket, vec![ident(name), group(Delimiter::Parenthesis, args)]));
}

// `[attributes] [vis] fn name(params) -> ret { body }` becomes the wrapper around the inner
// function, as the real macro writes it.
fn rewrite_fn(item: Vec<TokenTree>, feature: &Literal, out: &mut Vec<TokenTree>) {
    let fn_at = item.iter().position(|t| is_ident(t, "fn")).expect("a function");
    let TokenTree::Ident(name) = &item[fn_at + 1] else { panic!("a function name") };
    let TokenTree::Group(params) = &item[fn_at + 2] else { panic!("parameters") };
    let inner = Ident::new(&format!("_impl_{name}"), name.span());
    // The call's arguments: each parameter's leading name.
    let mut args = Vec::new();
    let mut at_start = true;
    for t in params.stream() {
        match t {
            TokenTree::Ident(i) if at_start => {
                args.extend([TokenTree::Ident(i), punct(',')]);
                at_start = false;
            }
            TokenTree::Punct(p) if p.as_char() == ',' => at_start = true,
            _ => {}
        }
    }
    args.pop();

    attribute(out, "inline", vec![ident("always")]);
    out.extend(item[..item.len() - 1].iter().cloned());
    let mut body = Vec::new();
    let enable = vec![ident("enable"), punct('='), TokenTree::Literal(feature.clone())];
    attribute(&mut body, "target_feature", enable);
    attribute(&mut body, "deny", vec![ident("unsafe_op_in_unsafe_fn")]);
    body.extend([ident("unsafe"), ident("fn"), TokenTree::Ident(inner.clone())]);
    body.extend(item[fn_at + 2..].iter().cloned());
    body.push(ident("unsafe"));
    let call = vec![TokenTree::Ident(inner), group(Delimiter::Parenthesis, args)];
    body.push(group(Delimiter::Brace, call));
    out.push(group(Delimiter::Brace, body));
}

#[proc_macro_attribute]
pub fn unsafe_target_feature(attr: TokenStream, item: TokenStream) -> TokenStream {
    let Some(TokenTree::Literal(feature)) = attr.into_iter().next() else { panic!("a feature") };
    let item: Vec<TokenTree> = item.into_iter().collect();
    let mut out = Vec::new();
    if !item.iter().any(|t| is_ident(t, "mod")) {
        rewrite_fn(item, &feature, &mut out);
        return out.into_iter().collect();
    }
    // `[vis] mod name { functions }`: each function ends with its body.
    let (head, body) = item.split_at(item.len() - 1);
    let TokenTree::Group(body) = &body[0] else { panic!("a module body") };
    let mut items = Vec::new();
    let mut current = Vec::new();
    for t in body.stream() {
        let ends = matches!(&t, TokenTree::Group(g) if g.delimiter() == Delimiter::Brace);
        current.push(t);
        if ends {
            rewrite_fn(std::mem::take(&mut current), &feature, &mut items);
        }
    }
    out.extend(head.iter().cloned());
    out.push(group(Delimiter::Brace, items));
    out.into_iter().collect()
}
EOF

# ---- Generated sources ------------------------------------------------------------------------

# Function i as written by its author; $2 is the attribute line to put before it, if any.
plain_fn() {
  local i="$1" attr="${2:-}"
  [[ -n "$attr" ]] && printf '    %s\n' "$attr"
  printf '    /// Kernel %d.\n' "$i"
  printf '    pub fn f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '        let mut s = b;\n'
  printf '        for x in a.iter() { s = s.wrapping_add(*x ^ %d); }\n' "$i"
  printf '        s\n'
  printf '    }\n'
}

# Function i in the shape the macro expands it to (check with the core's expansion viewer,
# core/tools/expand.cpp, when the rewrite changes).
expanded_fn() {
  local i="$1"
  printf '    #[inline(always)]\n'
  printf '    /// Kernel %d.\n' "$i"
  printf '    pub fn f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '        #[target_feature(enable = "avx2")]\n'
  printf '        #[deny(unsafe_op_in_unsafe_fn)]\n'
  printf '        unsafe fn _impl_f%d(a: &[u32], b: u32) -> u32 {\n' "$i"
  printf '            let mut s = b;\n'
  printf '            for x in a.iter() { s = s.wrapping_add(*x ^ %d); }\n' "$i"
  printf '            s\n'
  printf '        }\n'
  printf '        unsafe { _impl_f%d(a, b) }\n' "$i"
  printf '    }\n'
}

# The library source of one consumer shape: plain, expanded, module or function.
consumer_lib() {
  local shape="$1" count="$2" i
  printf '//! Generated by bench/build_cost.sh: %d functions, %s shape.\n' "$count" "$shape"
  printf '#![deny(warnings)]\n\n'
  case "$shape" in
    module) printf 'use unsafe_target_feature::unsafe_target_feature;\n\n#[unsafe_target_feature("avx2")]\n' ;;
    function) printf 'use unsafe_target_feature::unsafe_target_feature;\n\n' ;;
  esac
  printf 'pub mod kernels {\n'
  [[ "$shape" == function ]] && printf '    use super::unsafe_target_feature;\n\n'
  for ((i = 0; i < count; ++i)); do
    case "$shape" in
      plain | module) plain_fn "$i" ;;
      expanded) expanded_fn "$i" ;;
      function) plain_fn "$i" '#[unsafe_target_feature("avx2")]' ;;
    esac
  done
  printf '}\n'
}

# consumer_crate DIR NAME DEPENDENCY-LINE SHAPE COUNT
consumer_crate() {
  local dir="$1" name="$2" dep="$3" shape="$4" count="$5"
  mkdir -p "$dir/src"
  {
    printf '[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\n\n[dependencies]\n' "$name"
    [[ -n "$dep" ]] && printf '%s\n' "$dep"
  } >"$dir/Cargo.toml"
  consumer_lib "$shape" "$count" >"$dir/src/lib.rs"
}

# per_fn_ms FILE A B COUNT: the median over the rounds of (A's run - B's run) / COUNT, in ms, from
# the raw figures of bench/interleave.sh.
per_fn_ms() {
  awk -v a="$2" -v b="$3" -v n="$4" '
    { t[$2, $1] = $3; if ($1 > rounds) rounds = $1 }
    END {
      for (r = 1; r <= rounds; ++r) d[r] = (t[a, r] - t[b, r]) / n * 1000
      for (i = 2; i <= rounds; ++i)
        for (j = i; j > 1 && d[j - 1] > d[j]; --j) { x = d[j]; d[j] = d[j - 1]; d[j - 1] = x }
      printf "%.3f", rounds % 2 ? d[(rounds + 1) / 2] : (d[rounds / 2] + d[rounds / 2 + 1]) / 2
    }' "$1"
}

# Whether perf can count this user's instructions here: it prints "<not supported>" instead of a
# count, and succeeds, where the processor's counters are not available (as in many VMs).
can_count() { perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; }

# ---- Edit-compile cycle -----------------------------------------------------------------------

run_edit() {
  local ws="$WORK/edit" dep
  local shapes=(plain expanded module function floor_module floor_function passthrough rebuild)
  local pairs=(-p module/expanded -p function/expanded -p floor_module/expanded
    -p floor_function/expanded -p module/floor_module -p function/floor_function -p expanded/plain
    -p passthrough/plain -p rebuild/plain)
  if [[ -n "${alt_crate:-}" ]]; then
    shapes+=(alt_module alt_function)
    pairs+=(-p module/alt_module -p function/alt_function)
  fi
  rm -rf "$ws"
  mkdir -p "$ws"
  printf '[workspace]\nmembers = [%s]\nresolver = "2"\n' \
    "$(printf '"%s", ' "${shapes[@]}" | sed 's/, $//')" >"$ws/Cargo.toml"
  dep="unsafe-target-feature = { path = \"$crate\" }"
  consumer_crate "$ws/plain" plain "" plain "$N"
  consumer_crate "$ws/expanded" expanded "" expanded "$N"
  consumer_crate "$ws/module" module "$dep" module "$N"
  consumer_crate "$ws/function" function "$dep" function "$N"
  if [[ -n "${alt_crate:-}" ]]; then
    consumer_crate "$ws/alt_module" alt_module "$alt_dep" module "$N"
    consumer_crate "$ws/alt_function" alt_function "$alt_dep" function "$N"
  fi
  dep="unsafe-target-feature = { package = \"rewrite-plain\", path = \"$floor_peer\" }"
  consumer_crate "$ws/floor_module" floor_module "$dep" module "$N"
  consumer_crate "$ws/floor_function" floor_function "$dep" function "$N"
  consumer_crate "$ws/passthrough" passthrough \
    "unsafe-target-feature = { package = \"passthrough-plain\", path = \"$plain_peer\" }" function "$N"
  consumer_crate "$ws/rebuild" rebuild \
    "unsafe-target-feature = { package = \"rebuild-plain\", path = \"$rebuild_peer\" }" function "$N"
  export CARGO_TARGET_DIR="$ws/target"
  echo
  echo "== edit-compile cycle: $N functions per crate, $RUNS rounds after $WARMUP warmup"
  (cd "$ws" && cargo build -q --workspace && cargo check -q --workspace)

  local cmd
  for cmd in check build; do
    local args=() shape
    for shape in "${shapes[@]}"; do
      args+=("$shape" "touch $ws/$shape/src/lib.rs" "cd $ws && cargo $cmd -q --offline -p $shape")
    done
    echo "-- cargo $cmd"
    "$interleave" -r "$RUNS" -w "$WARMUP" -o "$ws/$cmd.times" "${pairs[@]}" "${args[@]}"
    local f="$ws/$cmd.times"
    printf 'cargo %s, ms per function over the expanded shape (same round, median): this crate %s (module), %s (per function); floor %s, %s; pass-through over plain %s, rebuilding %s\n' \
      "$cmd" "$(per_fn_ms "$f" module expanded "$N")" "$(per_fn_ms "$f" function expanded "$N")" \
      "$(per_fn_ms "$f" floor_module expanded "$N")" "$(per_fn_ms "$f" floor_function expanded "$N")" \
      "$(per_fn_ms "$f" passthrough plain "$N")" "$(per_fn_ms "$f" rebuild plain "$N")"
    [[ -n "${alt_crate:-}" ]] &&
      printf 'cargo %s, ms per function over the expanded shape: ALT_CRATE %s (module), %s (per function)\n' \
        "$cmd" "$(per_fn_ms "$f" alt_module expanded "$N")" "$(per_fn_ms "$f" alt_function expanded "$N")"
  done
  if can_count; then
    local args=() shape f="$ws/check.instructions"
    for shape in "${shapes[@]}"; do
      args+=("$shape" "touch $ws/$shape/src/lib.rs" "cd $ws && cargo check -q --offline -p $shape")
    done
    echo "-- cargo check, instructions (millions, $INSTR_RUNS rounds)"
    "$interleave" -i -r "$INSTR_RUNS" -w 0 -o "$f" "${pairs[@]}" "${args[@]}"
    printf 'instructions per function over the expanded shape (thousands, same round, median): this crate %.0f (module), %.0f (per function); floor %.0f, %.0f\n' \
      "$(per_fn_ms "$f" module expanded "$N")" "$(per_fn_ms "$f" function expanded "$N")" \
      "$(per_fn_ms "$f" floor_module expanded "$N")" "$(per_fn_ms "$f" floor_function expanded "$N")"
    [[ -n "${alt_crate:-}" ]] &&
      printf 'instructions per function over the expanded shape (thousands): ALT_CRATE %.0f (module), %.0f (per function)\n' \
        "$(per_fn_ms "$f" alt_module expanded "$N")" "$(per_fn_ms "$f" alt_function expanded "$N")"
  else
    echo "(perf cannot count instructions here: no instruction counts)"
  fi
  unset CARGO_TARGET_DIR
}

# ---- Clean builds -----------------------------------------------------------------------------

# Cargo builds a dependency from a registry without incremental compilation, but a path dependency,
# as the crates measured here are, incrementally in debug builds, which costs more; the clean
# builds turn it off for every crate, as users of the published crates build them.
clean_env="CARGO_INCREMENTAL=0"

# The small consumer of the clean-build figures: a few annotated functions, one module.
clean_consumers() {
  local root="$WORK/clean"
  rm -rf "$root"
  consumer_crate "$root/this" consumer "unsafe-target-feature = { path = \"$crate\" }" function 20
  [[ -n "${alt_crate:-}" ]] &&
    consumer_crate "$root/alt" consumer "$alt_dep" function 20
  consumer_crate "$root/syn_pass" consumer \
    "unsafe-target-feature = { package = \"passthrough-syn\", path = \"$syn_peer\" }" function 20
  consumer_crate "$root/syn_rewrite" consumer \
    "unsafe-target-feature = { package = \"rewrite-syn\", path = \"$syn_rewrite_peer\" }" function 20
  consumer_crate "$root/floor" consumer \
    "unsafe-target-feature = { package = \"rewrite-plain\", path = \"$floor_peer\" }" function 20
  consumer_crate "$root/plain" consumer \
    "unsafe-target-feature = { package = \"passthrough-plain\", path = \"$plain_peer\" }" function 20
  local peer
  for peer in "${peers[@]}"; do
    # Resolves (and for the syn peers downloads) once; the timed builds are offline.
    (cd "$root/$peer" && CARGO_TARGET_DIR="$root/$peer/target" cargo build -q -j"$JOBS")
  done
}

run_clean() {
  local root="$WORK/clean" jobs profile
  echo
  echo "== clean build of a small consumer (20 annotated functions), $CLEAN_RUNS rounds"
  echo "   this: this crate; syn_rewrite: the same rewrite on syn+quote; syn_pass: syn+quote pass-through;"
  echo "   floor: the same rewrite without dependencies; plain: zero-dependency pass-through"
  for jobs in "$JOBS" default; do
    for profile in debug release; do
      local flag="" jflag="-j$jobs" unset_jobs="" args=() peer
      local pairs=(-p this/syn_rewrite -p this/syn_pass -p this/floor -p this/plain)
      [[ "$profile" == release ]] && flag="--release"
      # Cargo's default: as many jobs as processors, whatever CARGO_BUILD_JOBS says.
      [[ "$jobs" == default ]] && jflag="" unset_jobs="unset CARGO_BUILD_JOBS; "
      [[ -n "${alt_crate:-}" ]] && pairs+=(-p this/alt -p alt/syn_rewrite)
      for peer in "${peers[@]}"; do
        args+=("$peer" "rm -rf $root/$peer/target"
          "${unset_jobs}cd $root/$peer && $clean_env CARGO_TARGET_DIR=$root/$peer/target cargo build -q --offline $jflag $flag")
      done
      echo "-- $profile, jobs $jobs (processor time adds up every process, so it does not show parallelism)"
      "$interleave" -t -r "$CLEAN_RUNS" -w "$WARMUP" -o "$root/$profile-$jobs.times" "${pairs[@]}" "${args[@]}"
      # Instructions do not depend on the job count: counted once.
      if [[ "$jobs" == "$JOBS" ]] && can_count; then
        echo "-- $profile, instructions (millions, children included: the C++ compile counts)"
        "$interleave" -i -r "$INSTR_RUNS" -w 0 "${pairs[@]}" "${args[@]}"
      fi
    done
  done
}

# ---- Where the clean build's time goes --------------------------------------------------------

run_timings() {
  local which
  for which in this ${alt_crate:+alt}; do
    timings_of "$which"
  done
}

timings_of() {
  local root="$WORK/clean/$1" profile
  echo
  echo "== cargo build --timings -j$JOBS of the consumer of $([[ $1 == this ]] && echo this crate || echo ALT_CRATE) (seconds per unit)"
  for profile in debug release; do
    local flag=""
    [[ "$profile" == release ]] && flag="--release"
    rm -rf "$root/target"
    (cd "$root" && env $clean_env CARGO_TARGET_DIR="$root/target" cargo build -q --offline -j"$JOBS" $flag --timings)
    local html
    html="$(ls -t "$root"/target/cargo-timings/cargo-timing-*.html | head -n1)"
    echo "-- $profile ($html)"
    # The report embeds the units as a pretty-printed JSON array (`const UNIT_DATA = [...]`): each
    # has "name", "mode", "target", then its own "start" and "duration" before its sections.
    # The build script's run, which compiles the C++ core, is the unit with target " (run)".
    awk '
      /const UNIT_DATA = \[/ { on = 1; next }
      on && /^\];/ { on = 0 }
      !on { next }
      { line = $0; sub(/^ *"[a-z_]*": "?/, "", line); sub(/"?,?$/, "", line) }
      /^    "name":/ { name = line; target = ""; seen_start = 0 }
      /^    "target":/ { target = line }
      /^    "start":/ && !seen_start { start = line; seen_start = 1 }
      /^    "duration":/ { printf "  start %6.2f  %6.2f s  %s%s\n", start, line, name, target }
    ' "$html"
    grep -o 'Total time:</td><td>[^<]*' "$html" | sed 's/.*<td>/  total /' || true
  done
}

# ---- In a project that already builds syn ------------------------------------------------------

run_derive() {
  local root="$WORK/derive" peer
  rm -rf "$root"
  local serde='serde = { version = "1", features = ["derive"] }'
  consumer_crate "$root/none" consumer "$serde" plain 20
  consumer_crate "$root/this" consumer "$serde
unsafe-target-feature = { path = \"$crate\" }" function 20
  consumer_crate "$root/syn_rewrite" consumer "$serde
unsafe-target-feature = { package = \"rewrite-syn\", path = \"$syn_rewrite_peer\" }" function 20
  consumer_crate "$root/syn_pass" consumer "$serde
unsafe-target-feature = { package = \"passthrough-syn\", path = \"$syn_peer\" }" function 20
  local variants=(none this syn_rewrite syn_pass)
  for peer in "${variants[@]}"; do
    printf '\n#[derive(serde::Serialize, serde::Deserialize)]\npub struct Record {\n    pub id: u32,\n    pub name: String,\n    pub values: Vec<f32>,\n}\n' \
      >>"$root/$peer/src/lib.rs"
    (cd "$root/$peer" && CARGO_TARGET_DIR="$root/$peer/target" cargo build -q -j"$JOBS")
  done
  echo
  echo "== clean build of the small consumer that also derives serde's traits, $CLEAN_RUNS rounds"
  echo "   none: serde alone; this: with this crate; syn_rewrite: with the same rewrite on syn+quote;"
  echo "   syn_pass: with the syn+quote pass-through"
  local jobs
  for jobs in "$JOBS" default; do
    local flag="-j$jobs" unset_jobs="" args=()
    [[ "$jobs" == default ]] && flag="" unset_jobs="unset CARGO_BUILD_JOBS; "
    for peer in "${variants[@]}"; do
      args+=("$peer" "rm -rf $root/$peer/target"
        "${unset_jobs}cd $root/$peer && $clean_env CARGO_TARGET_DIR=$root/$peer/target cargo build -q --offline $flag")
    done
    echo "-- debug, jobs $jobs"
    "$interleave" -t -r "$CLEAN_RUNS" -w "$WARMUP" -o "$root/$jobs.times" -p this/syn_rewrite -p this/syn_pass "${args[@]}"
    local file
    for file in "$root/$jobs.times" "$root/$jobs.times.cpu"; do
      awk -v what="$([[ $file == *.cpu ]] && echo "processor time" || echo "elapsed time")" '
        function median(d, n,    i, j, x) {
          for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && d[j - 1] > d[j]; --j) { x = d[j]; d[j] = d[j - 1]; d[j - 1] = x }
          return n % 2 ? d[(n + 1) / 2] : (d[n / 2] + d[n / 2 + 1]) / 2
        }
        { t[$2, $1] = $3; if ($1 > n) n = $1 }
        END {
          for (r = 1; r <= n; ++r) {
            a[r] = t["this", r] - t["none", r]
            b[r] = t["syn_rewrite", r] - t["none", r]
            c[r] = t["syn_pass", r] - t["none", r]
          }
          printf "marginal %s over serde alone (same round, median): this crate %.2f s, syn rewrite %.2f s, syn pass-through %.2f s\n",
            what, median(a, n), median(b, n), median(c, n)
        }' "$file"
    done
    # Instructions do not depend on the job count: counted once.
    if [[ "$jobs" == "$JOBS" ]] && can_count; then
      echo "-- debug, instructions (millions)"
      "$interleave" -i -r "$INSTR_RUNS" -w 0 -p this/syn_rewrite -p this/none -p syn_rewrite/none \
        -p syn_pass/none "${args[@]}"
    fi
  done
}

for s in "${sections[@]}"; do
  case "$s" in
    derive) run_derive ;;
    edit) run_edit ;;
    clean) clean_consumers; run_clean ;;
    timings) [[ -d "$WORK/clean/this" ]] || clean_consumers; run_timings ;;
  esac
done
