// The `unsafe_target_feature` entry and the dispatch of one item by its kind.
#include <initializer_list>

#include "base/list.h"
#include "entry.h"
#include "messages.h"
#include "rewrite/feature_list.h"
#include "rewrite/names.h"
#include "rewrite/rewrite.h"
#include "syntax/literal.h"

namespace utf {
namespace rewrite {
namespace {

using syntax::Attribute;
using syntax::Cursor;
using syntax::Range;

bool names_an_attribute_macro(const TokenBuffer& in, Range path) {
  return syntax::is_path_last(in, path, "unsafe_target_feature") ||
         syntax::is_path_last(in, path, "unsafe_target_feature_specialize");
}

// One of this crate's attributes, also as an attribute that a `cfg_attr` may add: any path in
// the `cfg_attr` after its condition, at any depth of its groups, whose last segment names one. A
// worklist of scopes replaces recursion, so nesting depth costs no stack.
bool is_attribute_macro(const TokenBuffer& in, const Attribute& a) {
  if (names_an_attribute_macro(in, a.path)) return true;
  if (a.form != Attribute::Form::List || !syntax::is_path_eq(in, a.path, "cfg_attr")) return false;
  const Cursor args = Cursor::arguments(in, a.args);
  List<Cursor> scopes{
      args.skip_until([](const Cursor& c, int) { return static_cast<bool>(c.punct(',')); })};
  while (!scopes.empty()) {
    Cursor c = scopes.back();
    scopes.pop_back();
    while (!c.end()) {
      const syntax::Step tree = c.tree();
      if (const syntax::Step group = c.group()) {
        scopes.push_back(Cursor::arguments(in, group.token));
      } else if (const syntax::Step name = c.ident();
                 name && !name.rest.path_sep() &&
                 names_an_attribute_macro(in, in.tree(name.token))) {
        return true;
      }
      c = tree.rest;
    }
  }
  return false;
}

// The refusal of an item that the attribute cannot stand on, by its kind: the keyword after its
// attributes, visibility and `unsafe`.
Str refusal_of_kind(const TokenBuffer& in, const Item& item) {
  if (item.kind == syntax::ItemKind::Raw) return msg::kUnsupportedBodiless;
  const Cursor head = Cursor::top_level(in, item.head, item.range.end);
  struct Kind {
    Str keyword, message;
  };
  static constexpr Kind kinds[] = {
      {"struct", msg::kUnsupportedStruct},  {"enum", msg::kUnsupportedEnum},
      {"union", msg::kUnsupportedUnion},    {"trait", msg::kUnsupportedTrait},
      {"auto", msg::kUnsupportedTrait},     {"const", msg::kUnsupportedConst},
      {"static", msg::kUnsupportedStatic},  {"use", msg::kUnsupportedUse},
      {"type", msg::kUnsupportedTypeAlias}, {"macro_rules", msg::kUnsupportedMacroDefinition},
  };
  const syntax::Step keyword = head.ident();
  if (!keyword) return msg::kUnsupportedOtherItem;
  const Str text = in[keyword.token].text;
  if (text == "extern") {
    return keyword.rest.ident("crate") ? msg::kUnsupportedExternCrate
                                       : msg::kUnsupportedExternBlock;
  }
  if (text == "macro" && keyword.rest.ident()) return msg::kUnsupportedMacroDefinition;
  if (text == "union" && !keyword.rest.ident()) return msg::kUnsupportedMacroCall;
  for (const Kind& k : kinds) {
    if (text == k.keyword) return k.message;
  }
  return msg::kUnsupportedMacroCall;
}

}  // namespace

Text shown_attribute(const TokenBuffer& in, const Attribute& a) {
  Text shown(a.inner ? "#![" : "#[");
  for (uint32_t i = a.path.begin; i < a.path.end; ++i) {
    if (in[i].kind == syntax::TokenKind::Ident) shown += in[i].text;
    if (in[i].kind == syntax::TokenKind::Punct) shown += in[i].ch;
  }
  if (a.form == Attribute::Form::List) shown += "(...)";
  if (a.form == Attribute::Form::NameValue) shown += " = ...";
  shown += "]";
  return shown;
}

bool is_marker(const TokenBuffer& in, const Attribute& a) {
  return !a.inner && syntax::is_path_eq(in, a.path, "for_target_feature");
}

syntax::Status reject_marker(const TokenBuffer& in, Attributes attrs) {
  for (const Attribute& a : attrs) {
    if (is_marker(in, a)) return syntax::make_error(in[a.pound].span, msg::kMisplacedMarker);
  }
  return syntax::Status::success();
}

syntax::Status reject_stacked_attribute(const TokenBuffer& in, const Item& item, Attributes attrs,
                                        const Features& features) {
  Attributes inner;
  if (item.impl()) inner = item.impl()->body.inner_attrs;
  if (item.mod()) inner = item.mod()->body.inner_attrs;
  for (Attributes list : {attrs, inner}) {
    for (const Attribute& a : list) {
      if (is_attribute_macro(in, a)) {
        return syntax::make_error(
            in[a.pound].span,
            concat({msg::kStackedAttribute, shown_attribute(in, a), msg::kStackedInside,
                    features.specialize ? msg::kStackedSpecialize : msg::kStackedTargetFeature,
                    msg::kStackedInstead}));
      }
    }
  }
  return syntax::Status::success();
}

syntax::Status process_item(Builder& out, Names& names, const Features& features,
                            const TokenBuffer& in, const Item& item, Attributes attrs, bool strict,
                            int depth) {
  // A module copy takes the markers off its direct items: any one left stands where none is read.
  UTF_TRY(reject_marker(in, attrs));
  if (item.kind == syntax::ItemKind::Impl || item.kind == syntax::ItemKind::Module) {
    UTF_TRY(reject_stacked_attribute(in, item, attrs, features));
  }
  switch (item.kind) {
    case syntax::ItemKind::Function:
      return process_function(out, names, features, in, item, attrs, nullptr);
    case syntax::ItemKind::Impl:
      return process_impl(out, names, features, in, item, attrs);
    case syntax::ItemKind::Module:
      return process_mod(out, names, features, in, item, attrs, nullptr, nullptr, depth);
    case syntax::ItemKind::Other:
    case syntax::ItemKind::Raw:
      break;
  }
  if (strict) return syntax::make_error(item_span(in, item), refusal_of_kind(in, item));
  emit_unchanged(out, in, item, attrs);
  return syntax::Status::success();
}

}  // namespace rewrite

namespace {

// What to write instead of an argument that does not start with a string literal: the features
// of `enable = "..."`, as `#[target_feature]` takes them, or of a bare identifier, as a string.
Text string_to_write(const syntax::TokenBuffer& attr) {
  const syntax::Cursor args = syntax::Cursor::top_level(attr, 0, attr.size());
  const syntax::Step name = args.ident();
  if (!name) return Text(msg::kWriteFeaturesAsString);
  Text written;
  if (const syntax::Step eq = name.rest.punct('='); eq && attr[name.token].text == "enable") {
    const syntax::Step lit = eq.rest.literal();
    if (!lit || !syntax::is_string_literal(attr[lit.token].text)) {
      return Text(msg::kWriteFeaturesAsString);
    }
    written = Text(attr[lit.token].text);
  } else if (name.rest.end() && attr[name.token].text != "true" &&
             attr[name.token].text != "false") {
    written = syntax::quote_string(rewrite::unraw(attr[name.token].text));
  } else {
    return Text(msg::kWriteFeaturesAsString);
  }
  return concat({msg::kWriteFeaturesAs, written, msg::kWriteFeaturesEnd});
}

// What to write instead of the tokens after the literal: for more string literals separated by
// commas (`"avx2", "fma"`, a trailing comma allowed), the one string that names all their features.
Text one_string_to_write(const syntax::TokenBuffer& attr, syntax::TokenIndex first) {
  Text joined;
  size_t count = 0;
  auto all_strings = [&] {
    syntax::Cursor c = syntax::Cursor::top_level(attr, 0, attr.size());
    while (!c.end()) {
      if (count > 0 && !take(c, c.punct(','))) return false;
      if (count > 0 && c.end()) return true;
      Text value;
      const syntax::TokenIndex lit = take(c, c.literal());
      if (!lit || !syntax::string_value(attr[lit].text, value)) return false;
      if (count++ > 0) joined += ",";
      joined += value;
    }
    return true;
  };
  if (all_strings() && count > 1)
    return concat({msg::kWriteOneString, syntax::quote_string(joined)});
  return concat({msg::kTakesOneString, attr[first].text, msg::kWriteFeaturesEnd});
}

// The attribute's argument: exactly one string literal.
syntax::Expected<syntax::TokenIndex> parse_feature_literal(const syntax::TokenBuffer& attr) {
  syntax::Cursor args = syntax::Cursor::top_level(attr, 0, attr.size());
  auto lit = syntax::parse_string_literal(args);
  if (!lit) {
    lit.error().message += string_to_write(attr);
    return lit.error();
  }
  if (auto end = args.check_end(); !end) {
    end.error().message += one_string_to_write(attr, *lit);
    return utf::move(end.error());
  }
  return *lit;
}

// The annotated item: exactly one item.
syntax::Expected<syntax::Item> parse_whole_item(const syntax::TokenBuffer& item) {
  syntax::Cursor c = syntax::Cursor::top_level(item, 0, item.size());
  auto parsed = syntax::parse_item(c);
  if (!parsed) return parsed.error();
  UTF_TRY(c.check_end());
  return utf::move(*parsed);
}

}  // namespace

syntax::TokenBuffer expand_target_feature(const syntax::TokenBuffer& attr,
                                          const syntax::TokenBuffer& item,
                                          syntax::CopiedGroups copied) {
  auto lit = parse_feature_literal(attr);
  if (!lit) return rewrite::error_output(lit.error());
  // A literal whose escapes the compiler rejects has no value: the compiler reports it, and the
  // item stays as written, so that no error of the rewrite, nor a missing item, adds to that one.
  Text value;
  if (!syntax::string_value(attr[*lit].text, value)) {
    syntax::Builder out(copied);
    out.copy(item, syntax::Range{0, item.size()});
    return out.take();
  }
  // A space would reach the compiler as part of a feature's name: the error names the value to
  // write, and the item stays as written, as for a literal without a value.
  if (auto spaced = rewrite::reject_spaces(attr[*lit], value); !spaced) {
    syntax::Builder out(copied);
    rewrite::Names names;
    rewrite::emit_error(out, names, spaced.error());
    out.copy(item, syntax::Range{0, item.size()});
    return rewrite::finish(out, names);
  }
  auto parsed = parse_whole_item(item);
  if (!parsed) return rewrite::error_output(parsed.error());
  syntax::Builder out(copied, item.requests);
  rewrite::Names names;
  // The rewrite adds a few tokens per function to the item's own: about 35 to a function of 50
  // (with its body), so that half the item's size again covers a module of small functions
  // without the output growing, which would copy it once more.
  out.reserve(size_t{item.size()} * 3 / 2 + 64);
  auto rewritten = rewrite::process_item(out, names, rewrite::Features{{&attr, attr.tree(*lit)}},
                                         item, *parsed, parsed->attrs, true, 0);
  if (!rewritten) return rewrite::error_output(rewritten.error());
  return rewrite::finish(out, names);
}

}  // namespace utf
