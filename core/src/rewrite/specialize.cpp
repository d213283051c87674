// The `unsafe_target_feature_specialize` entry: one rewritten copy of a module per feature set.
#include <optional>
#include <string>

#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"
#include "rewrite/specialize_args.h"
#include "syntax/literal.h"

namespace utf {

namespace rewrite {

FeatureFilter split_features(std::string_view value) {
  FeatureFilter filter;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    std::string piece;
    size_t length = comma == std::string_view::npos ? value.npos : comma - start;
    for (char ch : value.substr(start, length)) {
      if (ch != ' ') piece += ch;
    }
    filter.push_back(std::move(piece));
    if (comma == std::string_view::npos) return filter;
    start = comma + 1;
  }
}

}  // namespace rewrite

namespace {

using rewrite::FeatureFilter;

// The copy's name: the module's name and the feature pieces, joined with `_`; every character
// that cannot stand in an identifier becomes `_`.
std::string make_copy_name(std::string_view module_name, const FeatureFilter& filter) {
  std::string name(rewrite::unraw(module_name));
  for (const std::string& piece : filter) {
    name += '_';
    for (size_t i = 0; i < piece.size(); ++i) {
      unsigned char ch = static_cast<unsigned char>(piece[i]);
      bool ascii_ident = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                         (ch >= '0' && ch <= '9') || ch == '_';
      if (ascii_ident) {
        name += static_cast<char>(ch);
      } else if (ch < 0x80 || (ch & 0xC0) == 0xC0) {
        name += '_';  // one `_` per character: continuation bytes of UTF-8 add nothing
      }
    }
  }
  return name;
}

}  // namespace

syntax::TokenBuffer expand_specialize(const syntax::TokenBuffer& attr,
                                      const syntax::TokenBuffer& item) {
  syntax::Builder out;
  auto fail = [&](const syntax::Error& e) {
    rewrite::emit_error(out, e);
    return out.take();
  };
  syntax::Cursor args_cursor = syntax::Cursor::top_level(attr, 0, attr.size());
  auto args = rewrite::SpecializeArgs::parse(args_cursor);
  if (!args) return fail(args.error());

  syntax::Cursor c = syntax::Cursor::top_level(item, 0, item.size());
  auto parsed = syntax::parse_item(c);
  if (!parsed) return fail(parsed.error());
  if (parsed->kind != syntax::ItemKind::Module) {
    return fail(syntax::make_error(item[parsed->head].span, msg::kExpectedMod));
  }
  if (auto e = c.check_end()) return fail(*e);
  if (auto e = rewrite::reject_stacked_attribute(item, *parsed, parsed->attrs)) return fail(*e);
  // One rewritten copy of the module per feature set.
  out.reserve((size_t{item.size()} * 5 / 4 + 64) * args->args.size());

  const syntax::Token& module_name = item[parsed->mod->name];
  // A literal whose escapes the compiler rejects has no value: the compiler reports it, and its
  // feature set makes no copy, so that nothing adds to that error.
  auto value_of = [&](const rewrite::SpecializeArg& arg) {
    return syntax::string_value(attr[arg.lit()].text);
  };
  // Which features a set without a value names is unknown, so then no marker is checked for it.
  FeatureFilter every_feature;
  bool every_feature_known = true;
  for (const rewrite::SpecializeArg& arg : args->args) {
    std::optional<std::string> value = value_of(arg);
    if (!value) {
      every_feature_known = false;
      continue;
    }
    for (std::string& feature : rewrite::split_features(*value)) {
      every_feature.push_back(std::move(feature));
    }
  }
  for (const rewrite::SpecializeArg& arg : args->args) {
    rewrite::Features features{&attr, arg.lit()};
    std::optional<std::string> decoded = value_of(arg);
    if (!decoded) continue;
    const std::string& value = *decoded;
    FeatureFilter filter = rewrite::split_features(value);
    std::string name = make_copy_name(module_name.text, filter);
    if (!syntax::is_identifier_text(name)) {
      std::string text(msg::kBadCopyName);
      text += name + "` after feature set " + syntax::quote_string(value);
      rewrite::emit_error(out, syntax::make_error(features.span(), text));
      continue;
    }
    rewrite::ModuleCopy copy;
    copy.name = out.keep(std::move(name));
    copy.every_feature = every_feature_known ? &every_feature : nullptr;
    if (const syntax::Range* condition = arg.condition()) {
      copy.condition_buffer = &attr;
      copy.condition = *condition;
      copy.cfg_span = features.span();
    }
    rewrite::process_mod(out, features, item, *parsed, parsed->attrs, &filter, &copy, 0);
  }
  return out.take();
}

}  // namespace utf
