/* C interface of the expansion core: the only thing the Rust side sees.
 *
 * Both directions exchange one flat little-endian buffer:
 *   header   "UTF1" (4 bytes), u32 version (= 1), u32 record count
 *   records  u8 tag, then by tag:
 *     1 IDENT    u32 span, u32 length, text bytes (UTF-8; `r#` prefix kept for a raw identifier)
 *     2 PUNCT    u32 span, u8 character, u8 joint (0 alone, 1 joint)
 *     3 LITERAL  u32 span, u32 length, text bytes (the literal's source text)
 *     4 OPEN     u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none), u32 whole, u32 open, u32 close
 *     5 CLOSE    (no fields)
 *     6 REF      u32 origin (output only: a copy of that input record; for an OPEN, the whole group)
 * Spans are ids into a table kept by the caller; id 0 is the call-site span. Input records are
 * numbered in order across both inputs, every record counting one: the attribute stream's records
 * are 0..n-1, the item stream's follow. REF names such a number.
 *
 * Every call is noexcept: a failure returns UTF1_FAILURE with a UTF-8 message as the output data.
 * The core owns the output data until the caller passes it to utf1_free. */
#ifndef UTF_CORE_H
#define UTF_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UTF1_ENTRY_TARGET_FEATURE 0u
#define UTF1_ENTRY_SPECIALIZE 1u

#define UTF1_SUCCESS 0
#define UTF1_FAILURE 1

typedef struct Utf1Output {
  uint8_t* data; /* token buffer on success, message text on failure */
  size_t len;
} Utf1Output;

/* Expands one attribute use. Returns UTF1_SUCCESS or UTF1_FAILURE; `out` is always filled. */
int32_t utf1_expand(uint32_t entry, const uint8_t* attr, size_t attr_len, const uint8_t* item,
                    size_t item_len, Utf1Output* out);

/* Releases output data returned by utf1_expand. */
void utf1_free(uint8_t* data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
