// The `unsafe_target_feature_specialize` entry: one rewritten copy of a module per feature set.
#include "entry.h"
#include "messages.h"
#include "rewrite/rewrite.h"
#include "rewrite/runtime_dispatch.h"
#include "rewrite/specialize_args.h"
#include "syntax/literal.h"

namespace utf {
namespace {

using rewrite::FeatureFilter;
using rewrite::SpecializeArg;

// The annotated item: exactly one module.
syntax::Expected<syntax::Item> parse_module(const syntax::TokenBuffer& item) {
  syntax::Cursor c = syntax::Cursor::top_level(item, 0, item.size());
  auto parsed = syntax::parse_item(c);
  if (!parsed) return parsed.error();
  if (parsed->kind != syntax::ItemKind::Module) {
    return syntax::make_error(item[parsed->head].span,
                              concat({msg::kExpectedMod, msg::kExpectedModInstead}));
  }
  UTF_TRY(c.check_end());
  UTF_TRY(
      rewrite::reject_stacked_attribute(item, *parsed, parsed->attrs, rewrite::Features{{}, true}));
  // Markers are read on the items inside the module, not on the module itself.
  UTF_TRY(rewrite::reject_marker(item, parsed->attrs));
  return utf::move(*parsed);
}

// Sets `value` to the feature set's value. A literal whose escapes the compiler rejects has no
// value (false): the compiler reports it, and its feature set makes no copy, so that nothing adds
// to that error.
bool value_of(const syntax::TokenBuffer& attr, const SpecializeArg& arg, Text& value) {
  return syntax::string_value(attr[arg.lit()].text, value);
}

// Every feature that some copy names, in `all`; false when a feature set without a value leaves
// that unknown, so that then no marker is checked.
bool every_feature(const syntax::TokenBuffer& attr, const rewrite::SpecializeArgs& args,
                   FeatureFilter& all) {
  Text value;
  for (const SpecializeArg& arg : args.args) {
    if (!value_of(attr, arg, value)) return false;
    for (Text& feature : rewrite::split_features(value)) all.push_back(utf::move(feature));
  }
  return true;
}

// How the copy for `arg` differs from the module, or the error that stands in its place.
syntax::Expected<rewrite::ModuleCopy> plan_copy(rewrite::Names& names,
                                                const syntax::TokenBuffer& attr,
                                                const SpecializeArg& arg, Str value,
                                                const FeatureFilter& filter, Str module_name) {
  rewrite::ModuleCopy copy;
  copy.name = names.module_copy(module_name, filter);
  if (!syntax::is_identifier_text(copy.name)) {
    return syntax::make_error(attr[arg.lit()].span,
                              concat({msg::kBadCopyName, copy.name, "` after feature set ",
                                      syntax::quote_string(value)}));
  }
  if (const syntax::Range* condition = arg.condition()) copy.condition = {&attr, *condition};
  return copy;
}

}  // namespace

syntax::TokenBuffer expand_specialize(const syntax::TokenBuffer& attr,
                                      const syntax::TokenBuffer& item,
                                      syntax::CopiedGroups copied) {
  syntax::Cursor args_cursor = syntax::Cursor::top_level(attr, 0, attr.size());
  auto args = rewrite::SpecializeArgs::parse(args_cursor);
  if (!args) return rewrite::error_output(args.error());
  auto parsed = parse_module(item);
  if (!parsed) return rewrite::error_output(parsed.error());
  // Without a feature set no copy would stand in the module's place, and the module, with every
  // item and test in it, would be gone without a word.
  if (args->args.empty()) {
    return rewrite::error_output(syntax::make_error(syntax::SpanId::CallSite, msg::kNoFeatureSet));
  }

  syntax::Builder out(copied, item.requests);
  rewrite::Names names;
  // One rewritten copy of the module per feature set.
  out.reserve((size_t{item.size()} * 5 / 4 + 64) * args->args.size());
  FeatureFilter all;
  const bool all_known = every_feature(attr, *args, all);
  const Str module_name = item[parsed->mod()->name].text;
  List<rewrite::DispatchCopy> dispatched;  // the copies made, for `dispatch`
  for (const SpecializeArg& arg : args->args) {
    Text value;
    if (!value_of(attr, arg, value)) continue;
    // A space would reach the compiler as part of a feature's name: the error names the fix,
    // and the feature set makes no copy, as one without a value.
    if (auto spaced = rewrite::reject_spaces(attr[arg.lit()], value); !spaced) {
      rewrite::emit_error(out, names, spaced.error());
      continue;
    }
    FeatureFilter filter = rewrite::split_features(value);
    auto copy = plan_copy(names, attr, arg, value, filter, module_name);
    if (!copy) {
      rewrite::emit_error(out, names, copy.error());
      continue;
    }
    copy->every_feature = all_known ? &all : nullptr;
    const syntax::Status made =
        rewrite::process_mod(out, names, rewrite::Features{{&attr, attr.tree(arg.lit())}, true},
                             item, *parsed, parsed->attrs, &filter, &*copy, 0);
    rewrite::emit_if_failed(out, names, made);
    if (made && args->has_dispatch) {
      dispatched.push_back(
          {copy->name, copy->condition, filter, rewrite::named_features(value), arg.lit()});
    }
  }
  if (args->has_dispatch) {
    rewrite::emit_dispatcher(out, names, attr, args->dispatch, item, *parsed, dispatched);
  }
  return rewrite::finish(out, names);
}

}  // namespace utf
