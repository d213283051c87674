#!/usr/bin/env bash
# Mutation score: how many plausible faults in the core and the bridge the fast tests notice.
#
#   scripts/mutation-score.sh [--list] [MUTANT...]     (default: every mutant below)
#
# Copies the repository (without build trees and .git) into a scratch directory and builds it
# there once. Then, for each mutant, it replaces one exact piece of text in one source of the core
# or of the bridge (the text must occur exactly once, or the mutant is reported as stale),
# rebuilds, runs the fast part of the test command, and restores the file. The fast part,
# cheapest first, stops at the first failure, which kills the mutant:
#   1. the core's GoogleTest suites;
#   2. the bridge's own tests (`cargo test --lib`: its decoder's checks and source-text shortcut);
#   3. the corpus check over the Debian crates and this repository's tests
#      (scripts/corpus-check.sh);
#   4. the integration tests through the compiler (every tests/*.rs but the compile-error tests
#      and the consumer crates, and of those the test that reads the wrappers' inlining off a
#      debug build's IR);
#   5. the compile-error tests (`cargo test --test ui`);
#   6. the fast subset of the real crates' own tests (scripts/corpus-crate-tests.sh --fast).
# A mutant that does not build is reported as such and left out of the score. Prints one line per
# mutant (killed by which stage, or SURVIVED) and the summary line
#   mutation score: K of N mutants killed (P%); S survived; B did not build; T stale
# (stale: the text no longer occurs once; any stale mutant makes the exit status nonzero).
# JOBS (default 2) bounds the build's and cargo's parallelism; STAGES selects stages (see
# below). The worktree is never changed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-2}"
export PATH="${HOME:-/root}/.cargo/bin:${PATH}"

# id ~~ file ~~ text ~~ replacement. `\n` in text and replacement stands for a line break.
mutants=(
  "call_arguments_reversed~~core/src/rewrite/function.cpp~~const ParamRewrite& p = params_[i];\n        binding(p, p.argument~~const ParamRewrite& p = params_[params_.size() - 1 - i];\n        binding(p, p.argument"
  "no_target_feature_at_all~~core/src/rewrite/output.cpp~~void emit_target_feature(Builder& out, const Features& features) {~~void emit_target_feature(Builder& out, const Features& features) {\n  if (features.literal) return;"
  "inner_function_without_target_feature~~core/src/rewrite/function.cpp~~  void inner_function(Piece piece) {\n    emit_target_feature(out_, features_);~~  void inner_function(Piece piece) {"
  "unsafe_fn_without_target_feature~~core/src/rewrite/function.cpp~~    emit_target_feature(out, features);\n    emit_unsafe_function(out, in, item, attrs);~~    emit_unsafe_function(out, in, item, attrs);"
  "wrapper_parameter_comma_dropped~~core/src/rewrite/function.cpp~~      if (i > 0) out_.punct(',');\n      binding(p, p.wrapper_head);~~      binding(p, p.wrapper_head);"
  "inner_function_unsafe_duplicated~~core/src/rewrite/function.cpp~~    out_.ident(\"unsafe\").ident(\"fn\").ident(inner_name_);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);~~    out_.ident(\"unsafe\").ident(\"unsafe\").ident(\"fn\").ident(inner_name_);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);"
  "inner_function_not_unsafe~~core/src/rewrite/function.cpp~~    out_.ident(\"unsafe\").ident(\"fn\").ident(inner_name_);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);~~    out_.ident(\"fn\").ident(inner_name_);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);"
  "inner_name_given_function_name_span~~core/src/rewrite/function.cpp~~    out_.ident(\"unsafe\").ident(\"fn\").ident(inner_name_);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);~~    out_.ident(\"unsafe\").ident(\"fn\").ident(inner_name_, in_[fn_.name].span);\n    syntax::render_declaration(out_, in_, fn_.generics, piece);"
  "free_function_turbofish_dropped~~core/src/rewrite/function.cpp~~          out_.ident(inner_name_);\n          syntax::render_turbofish(out_, in_, fn_.generics);~~          out_.ident(inner_name_);"
  "wrapper_where_clause_dropped~~core/src/rewrite/function.cpp~~    out_.copy(in_, fn_.ret);\n    syntax::render_where(out_, in_, fn_.generics);\n  }\n\n  // Inner attributes~~    out_.copy(in_, fn_.ret);\n  }\n\n  // Inner attributes"
  "deny_unsafe_op_dropped~~core/src/rewrite/function.cpp~~    out_.punct('#').bracket(\n        [&] { out_.ident(\"deny\").paren([&] { out_.ident(\"unsafe_op_in_unsafe_fn\"); }); });~~"
  "inline_always_kept_on_unsafe_fn~~core/src/rewrite/function.cpp~~  if (found.empty()) return emit_unchanged(out, in, item, attrs);~~  if (found.empty() || in.size() > 0) return emit_unchanged(out, in, item, attrs);"
  "test_guard_skipped~~core/src/rewrite/function.cpp~~    if (attrs_.test_guard) emit_test_guard(out_, names_, features_);~~"
  "const_fn_not_rejected~~core/src/rewrite/function.cpp~~  if (fn.const_kw) return~~  if (fn.const_kw && fn.async_kw) return"
  "receiver_outside_impl_not_rejected~~core/src/rewrite/function.cpp~~      if (!has_context)\n~~      if (!has_context && p.body.empty())\n"
  "unknown_attribute_not_rejected~~core/src/rewrite/function.cpp~~      } else {\n        return refuse_attribute(in, a, in[a.pound].span);~~      } else {\n        plan.wrapper.push_back(&a);"
  "mut_kept_on_wrapper_parameter~~core/src/rewrite/function.cpp~~      r.wrapper_head = in.tree(ident);~~      r.wrapper_head = {pat.begin, ident.index + 1};"
  "placeholder_numbered_from_one~~core/src/rewrite/names.cpp~~concat({\"__arg_\", Decimal(index)})~~concat({\"__arg_\", Decimal(index + 1)})"
  "invisible_pattern_not_looked_through~~core/src/syntax/items.cpp~~  p.pattern = look_through(c.buffer(), c.until(colon));~~  p.pattern = c.until(colon);"
  "error_path_wrong_span~~core/src/rewrite/output.cpp~~out.colons(path).ident(\"core\", path).colons(path);~~out.colons(path).ident(\"core\", error.start).colons(path);"
  "for_target_feature_filter_check_missing~~core/src/rewrite/module.cpp~~      if (!lists_feature(filter, value)) stays = false;~~      if (value.empty() && filter.empty()) stays = false;"
  "specialized_raw_item_not_rejected~~core/src/rewrite/module.cpp~~    if (member.kind == syntax::ItemKind::Raw) {~~    if (member.kind == syntax::ItemKind::Raw && filter->empty()) {"
  "module_depth_limit_off_by_one~~core/src/rewrite/module.cpp~~  if (depth > kMaxModuleDepth)~~  if (depth > kMaxModuleDepth + 1)"
  "module_body_items_skipped~~core/src/rewrite/module.cpp~~  for (syntax::Cursor c = syntax::body_items(in, m.body); !c.end();) {\n    auto member = syntax::parse_item(c);~~  bool skip = true;\n  for (syntax::Cursor c = syntax::body_items(in, m.body); !c.end();) {\n    auto member = syntax::parse_item(c);\n    if (member && skip) {\n      skip = false;\n      continue;\n    }"
  "item_extent_drops_semicolon~~core/src/syntax/items.cpp~~  if (c.end()) return c.error(brace_ends ? msg::kExpectedBodyOrSemicolon : msg::kExpectedSemicolon);\n  c = c.tree().rest;~~  if (c.end()) return c.error(brace_ends ? msg::kExpectedBodyOrSemicolon : msg::kExpectedSemicolon);\n  if (!c.punct(';')) c = c.tree().rest;"
  "invisible_item_group_flattened~~core/src/syntax/items.cpp~~      item.outer = outer_begin.until(c);~~      item.outer = item.range;"
  "arrow_taken_as_closing_angle~~core/src/syntax/scan.h~~p.joint && (p.ch == '-' || p.ch == '=')) return 0;~~p.joint && p.ch == '=') return 0;"
  "invisible_attribute_not_looked_into~~core/src/syntax/attributes.cpp~~Cursor::over(b, look_through(b, Cursor::inside(b, bracket).rest()));~~Cursor::over(b, Cursor::inside(b, bracket).rest());"
  "changed_token_sent_as_reference~~core/src/exchange.cpp~~      if (source == nullptr || !syntax::same_content(t, *source)) break;~~      if (source == nullptr) break;"
  "copied_group_partner_off_by_one~~core/src/syntax/builder.cpp~~      t.partner = t.partner - r.begin + base;\n~~      t.partner = t.partner - r.begin + base;\n      if (t.kind == TokenKind::Open && t.delim == Delim::None) t.partner -= 1;\n"
  "new_punct_glues_to_copied_one~~core/src/syntax/builder.cpp~~if (last.kind == TokenKind::Punct && last.joint && last.origin) {~~if (last.kind == TokenKind::Punct && last.joint && !last.origin) {"
  "default_fn_in_impl_not_rejected~~core/src/rewrite/impl.cpp~~if (member.kind == syntax::ItemKind::Function && member.fn()->default_kw) {~~if (member.kind == syntax::ItemKind::Function && member.fn()->default_kw && !member.fn()->body.group) {"
  "method_turbofish_dropped~~core/src/rewrite/function.cpp~~false, name_span).colons(name_span).ident(inner_name_, name_span);\n        syntax::render_turbofish(out_, in_, fn_.generics);~~false, name_span).colons(name_span).ident(inner_name_, name_span);"
  "trait_import_dropped_without_supertrait~~core/src/rewrite/function.cpp~~      if (!local.use_path().empty()) {~~      if (!local.use_path().empty() && local.has_supertrait()) {"
  "trait_object_self_type_made_sized~~core/src/rewrite/local_trait.cpp~~  if (in.is_ident(t.begin, \"dyn\")) return true;\n~~"
  "decoded_close_gets_open_span~~core/src/exchange.cpp~~        t.span = group.close_span;~~        t.span = opening.span;"
  "decoded_spacing_ignored~~core/src/exchange.cpp~~        t.joint = at[5] == 1;~~        t.joint = at[5] == 1 && ch == ':';"
  "inner_name_keeps_raw_prefix~~core/src/rewrite/names.cpp~~concat({\"_impl_\", unraw(name)})~~concat({\"_impl_\", name})"
  "local_trait_sized_dropped~~core/src/rewrite/local_trait.cpp~~  sized_ = sized_ || (needs && !unsized);~~  sized_ = sized_ || (needs && !unsized && trait_object_);"
  "nested_groups_not_requested~~core/src/rewrite/local_trait.cpp~~for (uint32_t i = r.begin; i < r.end; ++i) in.request_contents(~~for (uint32_t i = r.begin; i < r.end; i = in.next(i)) in.request_contents("
  "opaque_body_inner_attributes_ignored~~core/src/syntax/items.cpp~~  if (b[group].opaque && !b[group].opens_inner_attribute) {~~  if (b[group].opaque) {"
  "opaque_group_sent_empty~~core/src/exchange.cpp~~      if (!referenced && t.opaque) {\n        return fail(i, \"a group sent without its contents is not a copy of its input group\");\n      }~~      if (t.opaque) referenced = false;"
  "interned_names_of_equal_length_shared~~core/src/rewrite/names.cpp~~    if (entry == text) return entry;~~    if (entry.size() == text.size()) return entry;"
  "dropped_item_kept~~core/src/rewrite/module.cpp~~      if (!*stays) continue;\n~~"
  "marker_trailing_tokens_accepted~~core/src/rewrite/module.cpp~~    if (auto s = args.check_end(); !s) {\n      syntax::add_error(refused, utf::move(s.error()));\n      continue;\n    }\n~~"
  "expect_kept_on_wrapper_parameter~~core/src/rewrite/fn_attributes.cpp~~    const bool expect_as_allow = target == kWrapper;~~    const bool expect_as_allow = false;"
  "track_caller_on_wrapper_only~~core/src/rewrite/fn_attributes.cpp~~path(\"track_caller\")) return kWrapper | kInner | kDispatcher;~~path(\"track_caller\")) return kWrapper | kDispatcher;"
  "cfg_attr_copied_whole_to_each_half~~core/src/rewrite/fn_attributes.cpp~~|| !(p & target)) continue;~~) continue;"
  "async_call_not_awaited~~core/src/rewrite/function.cpp~~    if (fn_.async_kw) out_.punct('.').ident(\"await\");~~"
  "receiver_outlives_dropped~~core/src/rewrite/function.cpp~~    if (outlives_ == nullptr || outlives_->types.empty()) return;~~    return;"
  "method_error_swallowed~~core/src/rewrite/impl.cpp~~        emit_if_failed(out, names,\n                       process_function(out, names, features, in, member, member.attrs, &item));~~        (void)process_function(out, names, features, in, member, member.attrs, &item);"
  "list_element_counted_before_built~~core/src/base/list.h~~      T* at = new (data_ + size) T(utf::forward<Args>(args)...);\n      size_ = size + 1;~~      size_ = size + 1;\n      T* at = new (data_ + size) T(utf::forward<Args>(args)...);"
  "list_growth_overflow_check_dropped~~core/src/base/list.h~~  if (n > max - size) throw std::bad_alloc();\n~~"
  "list_storage_overflow_check_dropped~~core/src/base/list.h~~  if (count > static_cast<size_t>(-1) / size) throw std::bad_alloc();\n~~"
  "list_grows_before_building_own_element~~core/src/base/list.h~~    T value(utf::forward<Args>(args)...);\n    relocate(list_growth(size_, capacity_, 1, kMaxSize));\n    T* at = new (data_ + size_) T(utf::move(value));~~    relocate(list_growth(size_, capacity_, 1, kMaxSize));\n    T* at = new (data_ + size_) T(utf::forward<Args>(args)...);"
  "list_bytes_freed_before_copied~~core/src/base/list.h~~      if (n != 0) std::memcpy(static_cast<void*>(at), first, n * sizeof(T));\n      if (fresh != nullptr) relocate(capacity, fresh);~~      if (fresh != nullptr) relocate(capacity, fresh);\n      if (n != 0) std::memcpy(static_cast<void*>(at), first, n * sizeof(T));"
  "list_assign_reserves_before_copying~~core/src/base/list.h~~      const T copy = value;\n      reserve(n);~~      reserve(n);\n      const T copy = value;"
  "list_unwinding_leaves_elements_built~~core/src/base/list.h~~      while (made > 0) at[--made].~T();\n~~"
  "list_uninitialized_room_off_by_one~~core/src/base/list.h~~    if (n > capacity_ - size) relocate(~~    if (n > capacity_ - size + 1) relocate("
  "list_self_copy_assignment_clears~~core/src/base/list.h~~  List& operator=(const List& other) {\n    if (this != &other) {\n      clear();\n      append(other.begin(), other.end());\n    }\n    return *this;~~  List& operator=(const List& other) {\n    clear();\n    append(other.begin(), other.end());\n    return *this;"
  "decimal_zero_has_no_digits~~core/src/base/text.h~~    do {\n      digits_[--start_] = static_cast<char>('0' + n % 10);\n      n /= 10;\n    } while (n != 0);~~    while (n != 0) {\n      digits_[--start_] = static_cast<char>('0' + n % 10);\n      n /= 10;\n    }"
  "shortcut_stops_at_bare_cr~~src/bridge.rs~~| b'\\r' | 0x0b~~| 0x0b"
  "shortcut_reads_past_dollar~~src/bridge.rs~~!matches!(b, b'#' | b'/' | b'\$')~~!matches!(b, b'#' | b'/')"
  "shortcut_trusts_non_ascii~~src/bridge.rs~~if b.is_ascii() && !matches!~~if !matches!"
  "bridge_empty_text_accepted~~src/bridge.rs~~        if len == 0 {\n            self.fail(\"empty text\");\n        }\n~~"
  "bridge_reference_range_off_by_one~~src/bridge.rs~~if origin as usize >= self.record_nodes.len() {~~if origin as usize > self.record_nodes.len() {"
  "bridge_raw_self_accepted~~src/bridge.rs~~\"_\" | \"crate\" | \"self\" | \"super\" | \"Self\"~~\"_\" | \"crate\" | \"super\" | \"Self\""
  "error_literal_given_call_site_span~~core/src/rewrite/output.cpp~~out.literal(message, error.end); }~~out.literal(message); }"
  "error_group_given_call_site_span~~core/src/rewrite/output.cpp~~}, error.end, error.end,\n      error.end);~~}, syntax::SpanId::CallSite, error.end,\n      error.end);"
  "last_marker_decides~~core/src/rewrite/module.cpp~~      if (!lists_feature(filter, value)) stays = false;~~      stays = lists_feature(filter, value);"
  "markers_compared_without_case~~core/src/rewrite/module.cpp~~    if (feature == name) return true;~~    bool same = feature.size() == name.size();\n    for (size_t i = 0; same && i < name.size(); ++i)\n      same = (feature.view()[i] | 0x20) == (name[i] | 0x20);\n    if (same) return true;"
  "kept_attributes_carried_to_next_item~~core/src/rewrite/module.cpp~~      kept.clear();\n~~"
  "conditional_copy_cfg_dropped~~core/src/rewrite/module.cpp~~  if (copy != nullptr && copy->condition) {~~  if (copy != nullptr && copy->condition && copy->name.empty()) {"
  "empty_feature_pieces_dropped~~core/src/rewrite/feature_list.cpp~~    pieces.push_back(utf::move(piece));~~    if (!piece.empty()) pieces.push_back(utf::move(piece));"
  "copy_name_drops_digits~~core/src/rewrite/names.cpp~~(ch >= '0' && ch <= '9') || ch == '_';~~ch == '_';"
  "copy_name_drops_non_ascii~~core/src/rewrite/names.cpp~~} else if (ch < 0x80 || (ch & 0xC0) == 0xC0) {~~} else if (ch < 0x80) {"
  "second_taken_name_not_avoided~~core/src/rewrite/names.cpp~~for (size_t k = 1; is_taken(name); ++k) name = concat({head, separator, Decimal(k), tail});~~if (is_taken(name)) name = concat({head, separator, Decimal(1), tail});"
  "interner_chunk_grows_under_names~~core/src/rewrite/names.cpp~~  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {~~  if (chunks_.empty()) {"
  "pub_in_path_not_visibility~~core/src/syntax/items.cpp~~{\"crate\", \"self\", \"super\", \"in\"}~~{\"crate\", \"self\", \"super\"}"
  "scoped_vis_fragment_not_visibility~~core/src/syntax/items.cpp~~  return pub.rest.end() || (scope && scope.rest.end());~~  return pub.rest.end() || (scope && pub.rest.end());"
  "empty_vis_fragment_not_visibility~~core/src/syntax/items.cpp~~  if (inside.end()) return true;\n  const Step pub = inside.ident(\"pub\");~~  if (inside.end()) return false;\n  const Step pub = inside.ident(\"pub\");"
  "nested_invisible_groups_looked_through_once~~core/src/syntax/scan.h~~  while (r.end - r.begin >= 2 && buf.is_open(r.begin, Delim::None) &&~~  if (r.end - r.begin >= 2 && buf.is_open(r.begin, Delim::None) &&"
  "str_self_type_taken_sized~~core/src/rewrite/local_trait.cpp~~  if (t.end - t.begin == 1 && in.is_ident(t.begin, \"str\")) return true;\n~~"
  "array_self_type_taken_unsized~~core/src/rewrite/local_trait.cpp~~      if (in.is_punct(i, ';')) return false;  // an array\n~~"
  "where_clause_relaxed_parameter_missed~~core/src/rewrite/local_trait.cpp~~  const Range w = impl.generics.where;  // \`where T: ?Sized\`~~  const Range w{impl.generics.where.begin, impl.generics.where.begin};"
  "header_edit_never_sorted_first~~core/src/rewrite/local_trait.cpp~~for (size_t j = i; j > 0 && header_[j].at < header_[j - 1].at; --j)~~for (size_t j = i; j > 1 && header_[j].at < header_[j - 1].at; --j)"
  "decoded_invisible_group_rejected~~core/src/exchange.cpp~~if (kind > UTF1_DELIM_NONE) return bad(~~if (kind >= UTF1_DELIM_NONE) return bad("
  "decoded_opaque_room_off_by_one~~core/src/exchange.cpp~~    if (room - size < made) grow(made);~~    if (room - size < 1) grow(made);"
  "decoded_empty_text_accepted~~core/src/exchange.cpp~~        if (text_len == 0) return bad(\"empty text\");\n~~"
  "exact_run_ignores_opaque_extent~~core/src/exchange.cpp~~t.origin.index + (t.opaque ? group_extent(*source, t.origin) : 1);~~t.origin.index + 1;"
  "builder_never_discards~~core/src/syntax/builder.h~~bool discarding() const { return *asked_ != 0; }~~bool discarding() const { return false; }"
  "requests_rewind_keeps_asked~~core/src/syntax/token.h~~    list_.resize(m.listed);\n    asked_ = m.asked;~~    list_.resize(m.listed);"
  "moved_requests_not_counted~~core/src/syntax/token.h~~    into.append(list_.begin() + m.listed, list_.end());\n    list_.resize(m.listed);~~    into.append(list_.begin() + m.listed, list_.end());\n    list_.resize(m.listed);\n    asked_ = m.asked;"
  "no_self_text_ignores_macro_calls~~src/bridge.rs~~    !text.contains('\$') && !text.contains('!') && !text.contains(\"Self\")~~    !text.contains('\$') && !text.contains(\"Self\")"
  "no_self_text_ignores_self~~src/bridge.rs~~    !text.contains('\$') && !text.contains('!') && !text.contains(\"Self\")~~    !text.contains('\$') && !text.contains('!')"
  "no_self_flag_inverted~~core/src/rewrite/local_trait.cpp~~if (!in[i].holds_no_self_or_macro) in.request_contents~~if (in[i].holds_no_self_or_macro) in.request_contents"
  "no_self_flag_read_from_wrong_bit~~core/src/exchange.cpp~~t.holds_no_self_or_macro = (kind & UTF1_OPAQUE_NO_SELF_OR_MACRO) != 0;~~t.holds_no_self_or_macro = (kind & UTF1_OPAQUE_NO_GENERATED_NAMES) != 0;"
)

if [[ "${1:-}" == "--list" ]]; then
  for m in "${mutants[@]}"; do echo "${m%%~~*}"; done
  exit 0
fi
selected=("$@")

work="$(mktemp -d "${TMPDIR:-/tmp}/utf-mutants.XXXXXX")"
trap 'rm -rf "${work}"' EXIT
copy="${work}/repo"
echo "scratch copy: ${copy}"
mkdir -p "${copy}"
tar -C "${root}" --exclude=./build --exclude=./target --exclude=./.git --exclude='./tests/consumers/target' \
  -cf - . | tar -C "${copy}" -xf -
export CARGO_TARGET_DIR="${work}/target"
export CARGO_BUILD_JOBS="${jobs}"
export CMAKE_BUILD_PARALLEL_LEVEL="${jobs}"

cd "${copy}"
cmake --preset dev >"${work}/configure.log" 2>&1
if ! cmake --build --preset dev >"${work}/build.log" 2>&1; then
  echo "error: the unmutated copy does not build:" >&2
  tail -n 20 "${work}/build.log" >&2
  exit 2
fi

stage_gtest() { build/dev/utf_core_tests --gtest_brief=1 >"$1" 2>&1; }
stage_bridge() { cargo test --lib >"$1" 2>&1; }
stage_corpus() { bash scripts/corpus-check.sh build/dev/corpus_check >"$1" 2>&1; }
stage_integration() {
  {
    cargo test --test functions --test impls --test impl_shapes --test modules --test specialize \
      --test specialize_copies --test visibility_and_qualifiers --test generic_calls \
      --test macro_fragments --test macro_input --test unicode_identifiers &&
      cargo test --test consumers wrappers_are_inlined_in_debug_builds
  } >"$1" 2>&1
}
stage_ui() { cargo test --test ui >"$1" 2>&1; }
stage_crates() { scripts/corpus-crate-tests.sh --fast >"$1" 2>&1; }
# STAGES (a space-separated subset of the names below) runs only those stages, to see what each
# one catches on its own.
read -r -a stages <<<"${STAGES:-gtest bridge corpus integration ui crates}"

export -f stage_gtest stage_bridge stage_corpus stage_integration stage_ui stage_crates
# A mutant can make a stage loop forever. Each stage gets ten times what it takes on the unmutated
# copy, and a minute more; a stage stopped at that limit kills the mutant.
declare -A limit
# Runs the stage $1 with the log $2 within its limit; the exit status is 124 when it was stopped.
run_stage() { timeout --kill-after=10 "${limit[$1]}" bash -c 'stage_$0 "$1"' "$1" "$2"; }

# The unmutated copy must pass every stage, or the score would mean nothing.
for stage in "${stages[@]}"; do
  started=${SECONDS}
  if ! "stage_${stage}" "${work}/baseline-${stage}.log"; then
    echo "error: the unmutated copy fails the ${stage} stage:" >&2
    tail -n 20 "${work}/baseline-${stage}.log" >&2
    exit 2
  fi
  limit[${stage}]=$(((SECONDS - started) * 10 + 60))
done

# Replaces the one occurrence of $2 in the file $1 by $3 (`\n` as line breaks).
mutate() {
  OLD="$2" NEW="$3" perl -0777 -i -pe '
    my ($old, $new) = ($ENV{OLD}, $ENV{NEW});
    s/\\n/\n/g for $old, $new;
    my $count = () = /\Q$old\E/g;
    if ($count != 1) { print STDERR "found $count times\n"; exit 3; }
    s/\Q$old\E/$new/;
  ' "$1"
}

killed=0
survived=0
stillborn=0
stale=0
survivors=()
for m in "${mutants[@]}"; do
  id="${m%%~~*}"; m="${m#*~~}"
  file="${m%%~~*}"; m="${m#*~~}"
  old="${m%%~~*}"; new="${m#*~~}"
  if ((${#selected[@]})) && [[ " ${selected[*]} " != *" ${id} "* ]]; then
    continue
  fi
  cp "${file}" "${work}/original"
  if ! mutate "${file}" "${old}" "${new}" 2>"${work}/mutate.log"; then
    printf '%-42s STALE (%s)\n' "${id}" "$(cat "${work}/mutate.log")"
    stale=$((stale + 1))
    cp "${work}/original" "${file}"
    continue
  fi
  result=""
  if ! cmake --build --preset dev >"${work}/${id}-build.log" 2>&1; then
    result="did not build"
    stillborn=$((stillborn + 1))
  else
    for stage in "${stages[@]}"; do
      status=0
      run_stage "${stage}" "${work}/${id}-${stage}.log" || status=$?
      if ((status != 0)); then
        result="killed by ${stage}"
        ((status == 124 || status == 137)) && result+=" (stopped at its time limit)"
        break
      fi
    done
    if [[ -z "${result}" ]]; then
      result=SURVIVED
      survived=$((survived + 1))
      survivors+=("${id}")
    else
      killed=$((killed + 1))
    fi
  fi
  printf '%-42s %s\n' "${id}" "${result}"
  cp "${work}/original" "${file}"
  touch "${file}"
done
# The last restore is rebuilt so that nothing stale stays in the scratch build.
total=$((killed + survived))
percent=0
((total > 0)) && percent=$((100 * killed / total))
echo "mutation score: ${killed} of ${total} mutants killed (${percent}%);" \
     "${survived} survived${survivors[*]:+ (${survivors[*]})}; ${stillborn} did not build; ${stale} stale"
((stale == 0))
