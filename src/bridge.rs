//! The boundary between the compiler's token streams and the C++ core (`core/include/utf_core.h`
//! describes the buffer format).
//!
//! One expansion encodes both input streams into token buffers, makes one `extern "C"` call, and
//! rebuilds a `TokenStream` from the buffer the core returns.
//!
//! Spans stay on this side: a per-call table holds them and the core sees only their indices.
//! Index 0 is `Span::call_site()`; every span met while encoding gets a fresh index, one per leaf
//! token and three per group (whole, open, close). Every input record is also remembered as a
//! clone of its token tree, a group's OPEN record as the whole group, so an output REF record
//! turns into an exact copy of the original: text, suffix, spans and hygiene, including a group's
//! separate open and close spans and everything inside it.
//!
//! Tokens the core creates are rebuilt from their text with the span their id names. A created
//! group gets its whole span only: stable `proc_macro` cannot set a group's open and close spans
//! apart (`Group::set_span` puts one span on both delimiters), so those two ids are checked and
//! then left unused. A span id with the `SPAN_CALL_SITE_AT` flag becomes
//! `Span::call_site().located_at(span)`: resolved as written at the call site, in this crate's
//! edition, while a diagnostic points at the user's token.
//!
//! The compiler's parser reads every invisible (`Delimiter::None`) group that this side returns
//! as if its delimiters were not there, a clone of an input group too: only the invisible groups
//! inside a cloned group (a REF to an OPEN) keep the compiler's own delimiters, and with them an
//! `$e:expr` substitution's implied parentheses. The core puts created parentheses around every
//! other invisible group whose grouping matters.
//!
//! Both walks are iterative, so nesting depth is bounded by memory, not by the stack. A buffer
//! that breaks the format is a bug in the core and ends in a panic whose message starts with
//! `INTERNAL_ERROR`; nothing the core returns can cause undefined behaviour here.

use std::fmt::Display;
use std::mem;
use std::ptr;

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};

/// The start of every panic message about a broken exchange.
const INTERNAL_ERROR: &str = "unsafe_target_feature: internal error: ";

// Buffer format constants, as in `utf_core.h`.
const MAGIC: &[u8; 4] = b"UTF1";
const VERSION: u32 = 1;
const COUNT_OFFSET: usize = 8;
const TAG_IDENT: u8 = 1;
const TAG_PUNCT: u8 = 2;
const TAG_LITERAL: u8 = 3;
const TAG_OPEN: u8 = 4;
const TAG_CLOSE: u8 = 5;
const TAG_REF: u8 = 6;
/// The flag of an output span id that asks for call-site resolution at the span's location.
const SPAN_CALL_SITE_AT: u32 = 1 << 31;
/// Indexed by the delimiter code.
const DELIMITERS: [Delimiter; 4] = [
    Delimiter::Parenthesis,
    Delimiter::Brace,
    Delimiter::Bracket,
    Delimiter::None,
];
/// The characters `Punct::new` accepts.
const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

const SUCCESS: i32 = 0;
const FAILURE: i32 = 1;

/// The two attributes, by the entry ids of `utf_core.h`.
#[derive(Clone, Copy)]
pub(crate) enum Entry {
    TargetFeature = 0,
    Specialize = 1,
}

/// `Utf1Output` of `utf_core.h`.
#[repr(C)]
struct Output {
    data: *mut u8,
    len: usize,
}

// The core asserts the same layout: a pointer, then a size_t.
const _: () = assert!(std::mem::size_of::<Output>() == 2 * std::mem::size_of::<usize>());

extern "C" {
    fn utf1_expand(
        entry: u32,
        attr: *const u8,
        attr_len: usize,
        item: *const u8,
        item_len: usize,
        out: *mut Output,
    ) -> i32;
    fn utf1_free(data: *mut u8, len: usize);
}

/// Runs one expansion through the core.
pub(crate) fn expand(entry: Entry, attr: TokenStream, item: TokenStream) -> TokenStream {
    let mut input = Input::new();
    let attr = input.encode(attr);
    let item = input.encode(item);
    // Span ids must stay below the flag bit of the output's ids.
    if input.spans.len() > SPAN_CALL_SITE_AT as usize {
        internal_error("the input is too large for the core");
    }
    let (status, bytes) = call(entry as u32, &attr, &item);
    match status {
        SUCCESS => Decoder::new(&bytes, &input).stream(),
        FAILURE if bytes.is_empty() => internal_error("the core failed without a message"),
        FAILURE => panic!("{}", String::from_utf8_lossy(&bytes)),
        other => internal_error(format_args!("the core returned the unknown status {other}")),
    }
}

/// The one crossing: calls `utf1_expand`, copies its output and releases it.
fn call(entry: u32, attr: &[u8], item: &[u8]) -> (i32, Vec<u8>) {
    let mut out = Output {
        data: ptr::null_mut(),
        len: 0,
    };
    // SAFETY: `attr` and `item` are live slices of exactly the lengths passed, which the core only
    // reads, and only during the call; `out` is a valid `Output` for it to fill. The function is
    // noexcept on the C++ side: it returns, it never unwinds.
    let status = unsafe {
        utf1_expand(
            entry,
            attr.as_ptr(),
            attr.len(),
            item.as_ptr(),
            item.len(),
            &mut out,
        )
    };
    if out.data.is_null() {
        if out.len != 0 {
            internal_error("the core returned no data but a length");
        }
        return (status, Vec::new());
    }
    if out.len > isize::MAX as usize {
        internal_error("the core returned an impossible length");
    }
    // SAFETY: a non-null `out.data` points to `out.len` initialized bytes that the core allocated
    // for this call and leaves untouched until `utf1_free`; the length fits a slice (checked).
    let bytes = unsafe { std::slice::from_raw_parts(out.data, out.len) }.to_vec();
    // SAFETY: `out.data` and `out.len` are exactly what `utf1_expand` returned, they are released
    // once, and the slice over them is dead (its bytes were copied).
    unsafe { utf1_free(out.data, out.len) };
    (status, bytes)
}

#[cold]
#[track_caller]
fn internal_error(what: impl Display) -> ! {
    panic!("{INTERNAL_ERROR}{what}")
}

/// Converts a count or length to the format's u32.
fn to_u32(n: usize) -> u32 {
    u32::try_from(n).unwrap_or_else(|_| internal_error("the input is too large for the core"))
}

/// What the encoder remembers about the input for decoding the output.
struct Input {
    /// The span table; index 0 is the call site.
    spans: Vec<Span>,
    /// The input token trees by record number across both streams: a leaf, or a whole group for
    /// its OPEN record; `None` for a CLOSE record.
    trees: Vec<Option<TokenTree>>,
}

impl Input {
    fn new() -> Self {
        Input {
            spans: vec![Span::call_site()],
            trees: Vec::new(),
        }
    }

    fn span(&mut self, span: Span) -> [u8; 4] {
        let id = to_u32(self.spans.len());
        self.spans.push(span);
        id.to_le_bytes()
    }

    /// Encodes one stream as a token buffer, numbering its records after the ones encoded before.
    fn encode(&mut self, stream: TokenStream) -> Vec<u8> {
        let first = self.trees.len();
        let mut buf = Vec::with_capacity(256);
        buf.extend_from_slice(MAGIC);
        buf.extend_from_slice(&VERSION.to_le_bytes());
        buf.extend_from_slice(&[0; 4]); // record count, filled in below

        // One iterator per open group; the bottom one walks the stream itself.
        let mut levels: Vec<token_stream::IntoIter> = vec![stream.into_iter()];
        while let Some(level) = levels.last_mut() {
            let Some(tree) = level.next() else {
                levels.pop();
                if !levels.is_empty() {
                    buf.push(TAG_CLOSE);
                    self.trees.push(None);
                }
                continue;
            };
            match &tree {
                TokenTree::Ident(ident) => {
                    buf.push(TAG_IDENT);
                    buf.extend_from_slice(&self.span(ident.span()));
                    push_text(&mut buf, &ident.to_string());
                }
                TokenTree::Punct(punct) => {
                    let ch = punct.as_char();
                    if !ch.is_ascii() {
                        internal_error(format_args!("unexpected punctuation {ch:?}"));
                    }
                    buf.push(TAG_PUNCT);
                    buf.extend_from_slice(&self.span(punct.span()));
                    buf.push(ch as u8);
                    buf.push(u8::from(punct.spacing() == Spacing::Joint));
                }
                TokenTree::Literal(literal) => {
                    buf.push(TAG_LITERAL);
                    buf.extend_from_slice(&self.span(literal.span()));
                    push_text(&mut buf, &literal.to_string());
                }
                TokenTree::Group(group) => {
                    buf.push(TAG_OPEN);
                    buf.push(delimiter_code(group.delimiter()));
                    buf.extend_from_slice(&self.span(group.span()));
                    buf.extend_from_slice(&self.span(group.span_open()));
                    buf.extend_from_slice(&self.span(group.span_close()));
                    levels.push(group.stream().into_iter());
                }
            }
            self.trees.push(Some(tree));
        }
        // Every record number must stay below the core's "no origin" value, u32::MAX.
        if self.trees.len() >= u32::MAX as usize {
            internal_error("the input is too large for the core");
        }
        let count = to_u32(self.trees.len() - first);
        buf[COUNT_OFFSET..COUNT_OFFSET + 4].copy_from_slice(&count.to_le_bytes());
        buf
    }
}

fn push_text(buf: &mut Vec<u8>, text: &str) {
    buf.extend_from_slice(&to_u32(text.len()).to_le_bytes());
    buf.extend_from_slice(text.as_bytes());
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// Reads the core's output buffer, checking every byte of it.
struct Decoder<'a> {
    bytes: &'a [u8],
    pos: usize,
    /// The record being read and the byte it starts at, for messages.
    record: u32,
    start: usize,
    input: &'a Input,
}

/// A group being rebuilt: its delimiter and span, and the trees of the enclosing level so far.
struct Frame {
    delimiter: Delimiter,
    span: Span,
    outer: Vec<TokenTree>,
}

impl<'a> Decoder<'a> {
    fn new(bytes: &'a [u8], input: &'a Input) -> Self {
        Decoder {
            bytes,
            pos: 0,
            record: 0,
            start: 0,
            input,
        }
    }

    #[cold]
    fn fail(&self, what: impl Display) -> ! {
        internal_error(format_args!(
            "malformed output of the core at record {} (byte {}): {what}",
            self.record, self.start
        ))
    }

    fn take(&mut self, n: usize) -> &'a [u8] {
        let bytes: &'a [u8] = self.bytes;
        match bytes.get(self.pos..).and_then(|rest| rest.get(..n)) {
            Some(taken) => {
                self.pos += n;
                taken
            }
            None => self.fail("truncated"),
        }
    }

    fn u8(&mut self) -> u8 {
        self.take(1)[0]
    }

    fn u32(&mut self) -> u32 {
        let b = self.take(4);
        u32::from_le_bytes([b[0], b[1], b[2], b[3]])
    }

    /// A span by its id; an id with the `SPAN_CALL_SITE_AT` flag is the call site's resolution
    /// located at the span the other bits name.
    fn span(&mut self) -> Span {
        let id = self.u32();
        let index = id & !SPAN_CALL_SITE_AT;
        match self.input.spans.get(index as usize) {
            Some(span) if id & SPAN_CALL_SITE_AT != 0 => Span::call_site().located_at(*span),
            Some(span) => *span,
            None => self.fail(format_args!("span id {index} is out of range")),
        }
    }

    fn text(&mut self) -> &'a str {
        let len = self.u32() as usize;
        let bytes = self.take(len);
        if bytes.is_empty() {
            self.fail("empty text");
        }
        std::str::from_utf8(bytes).unwrap_or_else(|_| self.fail("text is not UTF-8"))
    }

    fn ident(&self, text: &str, span: Span) -> Ident {
        if let Some(raw) = text.strip_prefix("r#") {
            if is_ident_text(raw) && !matches!(raw, "_" | "crate" | "self" | "super" | "Self") {
                return Ident::new_raw(raw, span);
            }
        } else if is_ident_text(text) || text == "$crate" {
            return Ident::new(text, span);
        }
        self.fail(format_args!("{text:?} is not a valid identifier"))
    }

    /// Decodes the whole buffer.
    fn stream(mut self) -> TokenStream {
        if self.take(MAGIC.len()) != MAGIC {
            self.fail("bad magic");
        }
        let version = self.u32();
        if version != VERSION {
            self.fail(format_args!("unsupported version {version}"));
        }
        let count = self.u32();

        let mut frames: Vec<Frame> = Vec::new();
        let mut trees: Vec<TokenTree> = Vec::new();
        for record in 0..count {
            self.record = record;
            self.start = self.pos;
            let tree: TokenTree = match self.u8() {
                TAG_IDENT => {
                    let span = self.span();
                    let text = self.text();
                    self.ident(text, span).into()
                }
                TAG_PUNCT => {
                    let span = self.span();
                    let ch = char::from(self.u8());
                    let spacing = match self.u8() {
                        0 => Spacing::Alone,
                        1 => Spacing::Joint,
                        other => self.fail(format_args!("unknown spacing {other}")),
                    };
                    if !PUNCT_CHARS.contains(ch) {
                        self.fail(format_args!("{ch:?} is not a punctuation character"));
                    }
                    let mut punct = Punct::new(ch, spacing);
                    punct.set_span(span);
                    punct.into()
                }
                TAG_LITERAL => {
                    let span = self.span();
                    let text = self.text();
                    let mut literal: Literal = text
                        .parse()
                        .unwrap_or_else(|_| self.fail(format_args!("{text:?} is not a literal")));
                    literal.set_span(span);
                    literal.into()
                }
                TAG_OPEN => {
                    let code = self.u8();
                    let Some(&delimiter) = DELIMITERS.get(code as usize) else {
                        self.fail(format_args!("unknown delimiter {code}"));
                    };
                    let span = self.span();
                    let _open = self.span();
                    let _close = self.span();
                    let outer = mem::take(&mut trees);
                    frames.push(Frame {
                        delimiter,
                        span,
                        outer,
                    });
                    continue;
                }
                TAG_CLOSE => {
                    let Some(frame) = frames.pop() else {
                        self.fail("close without an open group");
                    };
                    let inner = mem::replace(&mut trees, frame.outer);
                    let mut group = Group::new(frame.delimiter, inner.into_iter().collect());
                    group.set_span(frame.span);
                    group.into()
                }
                TAG_REF => {
                    let origin = self.u32();
                    match self.input.trees.get(origin as usize) {
                        Some(Some(tree)) => tree.clone(),
                        Some(None) => self.fail(format_args!("reference {origin} to a close")),
                        None => self.fail(format_args!("reference {origin} is out of range")),
                    }
                }
                tag => self.fail(format_args!("unknown tag {tag}")),
            };
            trees.push(tree);
        }
        if !frames.is_empty() {
            self.fail(format_args!("{} groups are not closed", frames.len()));
        }
        if self.pos != self.bytes.len() {
            self.fail("bytes after the last record");
        }
        trees.into_iter().collect()
    }
}

/// Whether `text` may go to `Ident::new`: exact for ASCII characters (a letter or `_` first,
/// then letters, digits and `_`); characters beyond ASCII are left to `Ident::new`, which knows
/// the Unicode identifier classes that the standard library does not expose. The core builds
/// identifiers only from input identifiers and ASCII, so those characters come from identifiers
/// the compiler has already accepted (`a·b`, `x‿y`, combining marks).
fn is_ident_text(text: &str) -> bool {
    let mut chars = text.chars();
    let Some(first) = chars.next() else {
        return false;
    };
    (first == '_' || first.is_ascii_alphabetic() || !first.is_ascii())
        && chars.all(|c| c == '_' || c.is_ascii_alphanumeric() || !c.is_ascii())
}
