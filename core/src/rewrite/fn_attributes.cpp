#include "rewrite/fn_attributes.h"

#include "messages.h"
#include "syntax/scan.h"

namespace utf::rewrite {
namespace {

using syntax::Attribute;
using syntax::Cursor;
using syntax::Range;
using syntax::Status;
using syntax::Step;
using syntax::TokenIndex;
using Form = Attribute::Form;

// A `cfg_attr` inside another one counts one level; deeper nesting is refused, so that the
// recursion over it stays shallow.
constexpr int kMaxCfgAttrDepth = 16;

// `test` inside a `cfg_attr`: the rewrite cannot make the test's feature check conditional.
constexpr uint8_t kTestMarker = 0x80;

bool is(const TokenBuffer& in, const Attribute& m, Str path) {
  return syntax::is_path_eq(in, m.path, path);
}

bool is_cfg_attr(const TokenBuffer& in, const Attribute& m) {
  return m.form == Form::List && is(in, m, "cfg_attr");
}

// The group opened at `open` holds only the identifier `word`.
bool holds_only(const TokenBuffer& in, TokenIndex open, Str word) {
  const Step w = Cursor::arguments(in, open).ident(word);
  return w && w.rest.end();
}

// The condition of `cfg_attr(condition, ..)` whose arguments open at `args`, and the attributes
// after it, each looked through invisible groups.
Range cfg_attr_parts(const TokenBuffer& in, TokenIndex args, List<Range>& metas) {
  auto comma = [](const Cursor& at, int) { return static_cast<bool>(at.punct(',')); };
  const Cursor c = Cursor::arguments(in, args);
  Cursor at = c.skip_until(comma);
  const Range condition = c.until(at);
  while (const Step sep = at.punct(',')) {
    at = sep.rest.skip_until(comma);
    const Range meta = syntax::look_through(in, sep.rest.until(at));
    if (!meta.empty()) metas.push_back(meta);
  }
  return condition;
}

// The places of a function's attribute, other than `cfg_attr`, by its path and form.
uint8_t simple_place(const TokenBuffer& in, const Attribute& m, bool nested,
                     AttributeFacts& facts) {
  auto path = [&](Str p) { return is(in, m, p); };
  const Form f = m.form;
  if (nested && path("inline") &&
      (f == Form::Path || (f == Form::List && holds_only(in, m.args, "always"))))
    return kInner;
  if (nested && f == Form::Path && path("test")) return kTestMarker;
  if (f == Form::List && path("inline") && holds_only(in, m.args, "never")) return kInner;
  if (f == Form::Path && path("cold")) return kInner;
  if (f == Form::Path && path("track_caller")) return kWrapper | kInner | kDispatcher;
  if (f == Form::List && (path("cfg") || path("allow") || path("deny") || path("warn") ||
                          path("forbid") || path("expect"))) {
    return kWrapper | kLintLevel | kDispatcher;
  }
  if ((f == Form::List || f == Form::NameValue) && path("doc")) return kWrapper | kDispatcher;
  if (f == Form::Path && path("rustfmt::skip")) return kWrapper;
  if ((f == Form::Path || f == Form::NameValue) && path("must_use")) return kWrapper | kDispatcher;
  if ((f == Form::Path || f == Form::NameValue) && path("ignore")) return kWrapper;
  if (f != Form::Other && path("deprecated")) return kWrapper | kDispatcher;
  if (f != Form::Other && path("should_panic")) return kWrapper;
  if ((f == Form::Path && path("no_mangle")) || (f == Form::NameValue && path("export_name"))) {
    facts.exported = true;
    return kWrapper;
  }
  // The code of both halves goes to the section.
  if (f == Form::NameValue && path("link_section")) return kWrapper | kInner;
  if (f == Form::List && path("unsafe")) {  // `unsafe(no_mangle)`, as edition 2024 writes it
    Attribute inside;
    syntax::classify_meta(in, Cursor::arguments(in, m.args).rest(), inside);
    const bool exports = (inside.form == Form::Path && is(in, inside, "no_mangle")) ||
                         (inside.form == Form::NameValue && is(in, inside, "export_name"));
    if (exports) facts.exported = true;
    if (exports) return kWrapper;
    if (inside.form == Form::NameValue && is(in, inside, "link_section")) return kWrapper | kInner;
  }
  return kNowhere;
}

// The places of the attribute `meta` (the contents of an attribute's brackets, or one attribute
// inside a `cfg_attr`) of a function, or with `param` of a parameter. A `cfg_attr` goes where the
// attributes inside it go; one of them unknown, or nested too deeply, is an error at it.
Status meta_place(const TokenBuffer& in, Range meta, int depth, bool param, uint8_t& place,
                  AttributeFacts& facts) {
  Attribute m;
  syntax::classify_meta(in, meta, m);
  const syntax::SpanId at = tree_span(in, TokenIndex(syntax::look_through(in, meta).begin));
  if (is_cfg_attr(in, m)) {
    if (depth >= kMaxCfgAttrDepth) return syntax::make_error(at, msg::kCfgAttrNestedTooDeeply);
    List<Range> metas;
    cfg_attr_parts(in, m.args, metas);
    place = metas.empty() && depth == 0 ? kWrapper : kNowhere;  // adds nothing: stays as written
    for (const Range& sub : metas) {
      uint8_t p = kNowhere;
      UTF_TRY(meta_place(in, sub, depth + 1, param, p, facts));
      place |= p;
    }
    return Status::success();
  }
  if (param) {
    place =
        m.form == Form::List && is(in, m, "cfg") ? kWrapper | kInner | kCall : kWrapper | kInner;
    return Status::success();
  }
  place = simple_place(in, m, depth > 0, facts);
  if ((place == kTestMarker || place == kNowhere) && depth > 0)
    return refuse_attribute(in, m, at, true);
  return Status::success();
}

// Appends the attribute `meta` as it goes to `target`: a `cfg_attr` with the attributes inside it
// that go there (none of them: nothing at all is the caller's case), `inline(always)` on the inner
// function as `inline`, and with `expect_as_allow` an `expect` as `allow`.
void emit_meta(Builder& out, const TokenBuffer& in, Range meta, Place target, bool param,
               bool expect_as_allow) {
  Attribute m;
  syntax::classify_meta(in, meta, m);
  const Range r = syntax::look_through(in, meta);
  if (is_cfg_attr(in, m)) {
    out.copy(in, m.path);
    out.regroup(in, m.args, [&] {
      List<Range> metas;
      out.copy(in, cfg_attr_parts(in, m.args, metas));
      for (const Range& sub : metas) {
        uint8_t p = kNowhere;
        AttributeFacts facts;
        // Depth 1: `sub` is inside a `cfg_attr` (its nesting was checked with the whole).
        if (!meta_place(in, sub, 1, param, p, facts) || !(p & target)) continue;
        out.punct(',');
        emit_meta(out, in, sub, target, param, expect_as_allow);
      }
    });
  } else if (!param && target == kInner && m.form == Form::List && is(in, m, "inline") &&
             holds_only(in, m.args, "always")) {
    out.copy(in, m.path);  // `inline`, which the compiler accepts with `target_feature`
  } else if (expect_as_allow && is(in, m, "expect")) {
    out.ident("allow", in[m.path.first()].span);
    out.copy(in, Range{m.path.end, r.end});
  } else {
    out.copy(in, r);
  }
}

// Whether the attribute `meta` is at `path` or, at most `depth` levels deep, a `cfg_attr` holding
// one.
bool meta_holds(const TokenBuffer& in, Range meta, Str path, int depth) {
  Attribute m;
  syntax::classify_meta(in, meta, m);
  if (!is_cfg_attr(in, m)) return m.form != Form::Other && is(in, m, path);
  if (depth <= 0) return false;
  List<Range> metas;
  cfg_attr_parts(in, m.args, metas);
  for (const Range& sub : metas) {
    if (meta_holds(in, sub, path, depth - 1)) return true;
  }
  return false;
}

Range contents(const TokenBuffer& in, const Attribute& a) {
  return Cursor::inside(in, a.bracket).rest();
}

// Appends `a` rebuilt around its contents as they go to `target`.
void emit_rebuilt(Builder& out, const TokenBuffer& in, const Attribute& a, Place target, bool param,
                  bool expect_as_allow) {
  out.copy(in, Range{a.tokens.begin, a.bracket.index});  // `#`, and the `!` of an inner attribute
  out.regroup(in, a.bracket,
              [&] { emit_meta(out, in, contents(in, a), target, param, expect_as_allow); });
}

}  // namespace

Status refuse_attribute(const TokenBuffer& in, const Attribute& a, syntax::SpanId at,
                        bool in_cfg_attr) {
  if (is_marker(in, a)) return syntax::make_error(at, msg::kMisplacedMarker);
  auto path = [&](Str p) { return is(in, a, p); };
  Str instead = msg::kAttributeOnCaller;
  if (path("inline")) {
    instead = msg::kAttributeInline;
  } else if (in_cfg_attr && path("test")) {
    instead = msg::kAttributeTestInCfgAttr;
  } else if (path("cfg_attr")) {
    instead = msg::kAttributeCfgAttr;
  } else if (path("target_feature")) {
    instead = msg::kAttributeTargetFeature;
  } else if (syntax::is_path_last(in, a.path, "unsafe_target_feature") ||
             syntax::is_path_last(in, a.path, "unsafe_target_feature_specialize")) {
    instead = msg::kAttributeOneFeatureSet;
  }
  return syntax::make_error(at, concat({msg::kUnsupportedAttribute, shown_attribute(in, a),
                                        msg::kAttributeInstead, instead}));
}

Status place_function_attribute(const TokenBuffer& in, const Attribute& a, uint8_t& place,
                                AttributeFacts& facts) {
  return meta_place(in, contents(in, a), 0, false, place, facts);
}

Status check_parameter_attributes(const TokenBuffer& in, const List<Attribute>& attrs) {
  for (const Attribute& a : attrs) {
    uint8_t place = kNowhere;
    AttributeFacts facts;
    UTF_TRY(meta_place(in, contents(in, a), 0, true, place, facts));
  }
  return Status::success();
}

void emit_function_attribute(Builder& out, const TokenBuffer& in, const Attribute& a, Place target,
                             bool expect_as_allow) {
  if (is_cfg_attr(in, a) || (expect_as_allow && is(in, a, "expect"))) {
    emit_rebuilt(out, in, a, target, false, expect_as_allow);
  } else {
    out.copy(in, a.range());
  }
}

void emit_lint_level_attribute(Builder& out, const TokenBuffer& in, const Attribute& a) {
  uint8_t place = kNowhere;
  AttributeFacts facts;
  if (!place_function_attribute(in, a, place, facts) || !(place & kLintLevel)) return;
  out.punct('#', false, in[a.pound].span);  // an inner attribute of the body as an outer one
  if (is_cfg_attr(in, a)) {
    out.regroup(in, a.bracket,
                [&] { emit_meta(out, in, contents(in, a), kLintLevel, false, false); });
  } else {
    out.copy(in, in.tree(a.bracket));
  }
}

bool holds_attribute(const TokenBuffer& in, const Attribute& a, Str path) {
  return meta_holds(in, contents(in, a), path, kMaxCfgAttrDepth);
}

void emit_parameter_attributes(Builder& out, const TokenBuffer& in, const List<Attribute>& attrs,
                               Place target) {
  for (const Attribute& a : attrs) {
    uint8_t place = kNowhere;
    AttributeFacts facts;
    if (!meta_place(in, contents(in, a), 0, true, place, facts) || !(place & target)) continue;
    const bool expect_as_allow = target == kWrapper;
    if (is_cfg_attr(in, a) || (expect_as_allow && is(in, a, "expect"))) {
      emit_rebuilt(out, in, a, target, true, expect_as_allow);
    } else {
      out.copy(in, a.range());
    }
  }
}

TokenIndex expected_panic_message(const TokenBuffer& in, const Attribute& a) {
  if (!is(in, a, "should_panic")) return TokenIndex::None;
  if (a.form == Form::NameValue) {
    const Range r = syntax::look_through(in, contents(in, a));
    const Step eq = Cursor::over(in, Range{a.path.end, r.end}).punct('=');
    return eq ? eq.rest.literal().token : TokenIndex::None;
  }
  if (a.form != Form::List) return TokenIndex::None;
  const Step key = Cursor::arguments(in, a.args).ident("expected");
  const Step eq = key ? key.rest.punct('=') : key;
  return eq ? eq.rest.literal().token : TokenIndex::None;
}

}  // namespace utf::rewrite
