/* C interface of the expansion core: the only thing the Rust side sees.
 *
 * One call expands one use of an attribute. The caller passes two token buffers (the attribute's
 * argument tokens and the annotated item's tokens) and gets one back: the replacement tokens on
 * success, or a UTF-8 message on failure.
 *
 * Token buffer: one flat little-endian byte string, the token trees of a stream in order.
 *   header   "UTF1" (4 bytes), u32 version (= UTF1_VERSION), u32 record count
 *   records  u8 tag, then by tag:
 *     1 IDENT    u32 span, u32 length, text bytes (`r#` prefix kept for a raw identifier)
 *     2 PUNCT    u32 span, u8 character, u8 joint (0 alone, 1 joint: glued to the next punct)
 *     3 LITERAL  u32 span, u32 length, text bytes (the literal's source text, suffix included)
 *     4 OPEN     u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none), u32 whole span,
 *                u32 open span, u32 close span
 *     5 CLOSE    (no fields: the group's spans travel on its OPEN)
 *     6 REF      u32 origin (output only: see below)
 *     7 OPAQUE   u8 flags (UTF1_OPAQUE_INNER_ATTRIBUTE: the contents start with `#!`;
 *                UTF1_OPAQUE_NO_GENERATED_NAMES: they name nothing like a generated name;
 *                UTF1_OPAQUE_NO_SELF_OR_MACRO: they hold no `Self` and no macro call), u32
 * whole span, u32 open span, u32 close span (input only: see below) A group is its OPEN record, the
 * records of its contents, and a CLOSE record. Delimiter 3 is the invisible group that
 * `macro_rules!` substitutions produce. An OPAQUE record is a brace group sent without its
 * contents: the caller need not encode what the core only copies (a function's body). Where the
 * core must read such a group, it asks for its contents instead of expanding: utf1_expand returns
 * UTF1_CONTENTS_NEEDED, and the caller calls again with those groups sent in full. Their own brace
 * groups may again be opaque (the core then asks again); the Rust side sends them in full too,
 * since what reads a group mostly reads into its groups as well.
 *
 * Rules both sides check when reading:
 *   - the record count is exact: the buffer ends right after the last record;
 *   - texts are non-empty UTF-8 and lie within the buffer;
 *   - a PUNCT character is one of = < > ! ~ + - * / % ^ & | @ . , ; : # $ ? ' and joint is 0 or 1;
 *   - OPEN and CLOSE records nest properly;
 *   - span ids, without the UTF1_SPAN_CALL_SITE_AT flag, name entries of the caller's span table
 *     (checked by the caller, which owns it).
 *
 * Spans are ids into a table kept by the caller; id 0 is the call-site span. The core never makes
 * up an id: every span it returns is one it was given, or 0, possibly with the flag
 * UTF1_SPAN_CALL_SITE_AT added in an output buffer. Such an id asks for the call-site span's
 * resolution (hygiene, edition) located at the source position of the span the other bits name:
 * for tokens that the core writes and that must resolve the same in every edition. The caller's
 * table stays smaller than the flag, so input ids never carry it.
 *
 * Input records are numbered in order across both inputs, every record (CLOSE included) counting
 * one and an OPAQUE record two (its open and its close): the attribute buffer's records are
 * 0..n-1, the item buffer's follow from n. An output REF
 * names such a number and stands for an unchanged copy of that input token, with its exact text,
 * spans and hygiene; a REF to an OPEN stands for the whole group, up to and including its CLOSE.
 * A REF never names a CLOSE. Only tokens the core creates or changes travel in full.
 *
 * With UTF1_CONTENTS_NEEDED the output data is a list of u32 (little-endian) numbers of OPAQUE
 * records, each once, whose contents the core needs; the run's output is discarded.
 *
 * Every call is noexcept. On failure the output data is the complete message, ready to show. The
 * core owns the output data until the caller passes it, unchanged, to utf1_free. */
#ifndef UTF_CORE_H
#define UTF_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define UTF1_NOEXCEPT noexcept
extern "C" {
#else
#define UTF1_NOEXCEPT
#endif

#define UTF1_MAGIC "UTF1" /* the first 4 bytes of every token buffer */
#define UTF1_VERSION 1u

#define UTF1_TAG_IDENT 1u
#define UTF1_TAG_PUNCT 2u
#define UTF1_TAG_LITERAL 3u
#define UTF1_TAG_OPEN 4u
#define UTF1_TAG_CLOSE 5u
#define UTF1_TAG_REF 6u
#define UTF1_TAG_OPAQUE 7u

#define UTF1_OPAQUE_INNER_ATTRIBUTE 1u /* OPAQUE flag: the absent contents start with `#!` */
/* OPAQUE flag: the absent contents hold no identifier that starts with `_impl_`, `__Impl`,
 * `__arg_` or `__elided_` (the caller may leave it unset whenever it cannot tell) */
#define UTF1_OPAQUE_NO_GENERATED_NAMES 2u
/* OPAQUE flag: the absent contents hold neither the identifier `Self` nor a `!` (so no macro
 * call); the caller may leave it unset whenever it cannot tell */
#define UTF1_OPAQUE_NO_SELF_OR_MACRO 4u

#define UTF1_DELIM_PAREN 0u
#define UTF1_DELIM_BRACE 1u
#define UTF1_DELIM_BRACKET 2u
#define UTF1_DELIM_NONE 3u

#define UTF1_SPAN_CALL_SITE_AT 0x80000000u /* output span id flag: call-site resolution, there */

#define UTF1_ENTRY_TARGET_FEATURE 0u
#define UTF1_ENTRY_SPECIALIZE 1u

#define UTF1_SUCCESS 0
#define UTF1_FAILURE 1
#define UTF1_CONTENTS_NEEDED 2

/* Output of utf1_expand. Its layout (a pointer, then a size_t) is asserted on both sides. */
typedef struct Utf1Output {
  uint8_t* data; /* token buffer on success, message text on failure; may be NULL when len is 0 */
  size_t len;
} Utf1Output;

/* Expands one attribute use with the entry `entry` (UTF1_ENTRY_*). `attr` and `item` are token
 * buffers of `attr_len` and `item_len` bytes, read during the call only. Returns UTF1_SUCCESS,
 * UTF1_FAILURE or UTF1_CONTENTS_NEEDED; `out` is always filled (a null `out` is a failure with
 * nothing filled). */
int32_t utf1_expand(uint32_t entry, const uint8_t* attr, size_t attr_len, const uint8_t* item,
                    size_t item_len, Utf1Output* out) UTF1_NOEXCEPT;

/* Releases output data returned by utf1_expand (NULL is accepted and ignored). */
void utf1_free(uint8_t* data, size_t len) UTF1_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
