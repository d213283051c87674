//! The boundary between the compiler's token streams and the C++ core (`core/include/utf_core.h`
//! describes the buffer format).
//!
//! One expansion encodes both input streams into token buffers, calls the core, and rebuilds a
//! `TokenStream` from the buffer the core returns.
//!
//! Only what the core reads is encoded. Every token tree met is kept, in the order met, as a node;
//! each stream walked (the attribute, the item, the contents of a group) is a level, whose leaf
//! records are encoded once, when it is first walked. The item's brace groups are not walked but
//! sent as OPAQUE records: a function's body, which the core only copies, costs one record
//! whatever its size. The bodies of modules and impl blocks, which the core reads, are walked
//! from the start (see `BodyOf`), so that their depth costs no calls. When the core needs the
//! contents of other groups (a body that starts with inner attributes, a trait impl's method body
//! whose text holds `Self` or a macro call) it says which, and the bridge walks them, everything
//! inside them included, and calls again with the levels assembled anew; after `OPAQUE_ROUNDS`
//! such rounds everything is sent in full, so the number of calls stays bounded.
//!
//! Spans stay on this side: a span id names a node, and the core sees only ids. Id 0 is
//! `Span::call_site()`; node n has the ids 1 + 3n (its span, or a group's whole span), 2 + 3n and
//! 3 + 3n (a group's open and close spans), which are resolved only for the tokens the core
//! creates. An output REF record names an input record, which stands for a node, and becomes a
//! clone of its token tree: an exact copy of the original with text, suffix, spans and hygiene,
//! a group with its separate open and close spans and everything inside it.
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
//! Every walk is iterative, so nesting depth is bounded by memory, not by the stack. A buffer
//! that breaks the format is a bug in the core and ends in a panic whose message starts with
//! `INTERNAL_ERROR`; nothing the core returns can cause undefined behaviour here. The code is
//! written for the compiler's default for proc macros, no optimization: plain loops over a few
//! vectors, records written through slice patterns into buffers sized up front (see `Writer`),
//! no iterator adapters on the per-token paths.

use std::fmt::{self, Display};
use std::ptr;

use proc_macro::{
    token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree,
};

/// The start of every panic message about a broken exchange.
const INTERNAL_ERROR: &str = "unsafe_target_feature: internal error: ";

// Buffer format constants, as in `utf_core.h` (`tests::format_constants_are_the_headers` compares
// them with its definitions).
const MAGIC: &[u8; 4] = b"UTF1";
const VERSION: u32 = 1;
const COUNT_OFFSET: usize = 8;
const HEADER_LEN: usize = 12;
/// The bytes of an OPEN or an OPAQUE record.
const OPEN_LEN: usize = 14;
const TAG_IDENT: u8 = 1;
const TAG_PUNCT: u8 = 2;
const TAG_LITERAL: u8 = 3;
const TAG_OPEN: u8 = 4;
const TAG_CLOSE: u8 = 5;
const TAG_REF: u8 = 6;
const TAG_OPAQUE: u8 = 7;
const OPAQUE_INNER_ATTRIBUTE: u8 = 1;
const OPAQUE_NO_GENERATED_NAMES: u8 = 2;
const OPAQUE_NO_SELF_OR_MACRO: u8 = 4;
/// The flag of an output span id that asks for call-site resolution at the span's location.
const SPAN_CALL_SITE_AT: u32 = 1 << 31;
/// Indexed by the delimiter code.
const DELIMITERS: [Delimiter; 4] = [
    Delimiter::Parenthesis,
    Delimiter::Brace,
    Delimiter::Bracket,
    Delimiter::None,
];

const SUCCESS: i32 = 0;
const FAILURE: i32 = 1;
const CONTENTS_NEEDED: i32 = 2;

/// Rounds in which the core may ask for the contents of opaque groups (a function body that opens
/// with `#!`, the method bodies of a trait impl): one such costs a second call. The round after
/// the last sends every group in full.
const OPAQUE_ROUNDS: usize = 8;

/// The most token trees one expansion keeps: their span ids stay below `SPAN_CALL_SITE_AT`.
const MAX_NODES: usize = (SPAN_CALL_SITE_AT as usize - 1) / 3;
/// The record number of a CLOSE, which stands for no node.
const NO_NODE: u32 = u32::MAX;
/// The contents of a group that was not walked.
const UNREAD: u32 = u32::MAX;
/// A group none of whose contents were read to look for `#!`.
const NO_PEEK: u32 = u32::MAX;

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
    let attr = input.add_stream(attr, false);
    let item = input.add_stream(item, true);
    let mut round = 0;
    loop {
        if round == OPAQUE_ROUNDS {
            input.read_all();
        }
        // Both buffers in one allocation, which holds whatever this round sends.
        let mut numbers = Numbers {
            nodes: Vec::with_capacity(input.records),
            opaque: Vec::new(),
        };
        let mut buffers = Writer::with_room(input.encoded_len + 2 * HEADER_LEN);
        input.assemble(attr, &mut numbers, &mut buffers);
        let split = buffers.len;
        input.assemble(item, &mut numbers, &mut buffers);
        let buffers = buffers.finish();
        let (attr_bytes, item_bytes) = buffers.split_at(split);
        let out = CoreOutput::call(entry as u32, attr_bytes, item_bytes);
        let bytes = out.bytes();
        match out.status {
            SUCCESS => {
                let compiler = Compiler {
                    call_site: Span::call_site(),
                };
                return Decoder::new(bytes, &input.nodes, &numbers.nodes, compiler).stream();
            }
            FAILURE if bytes.is_empty() => internal_error("the core failed without a message"),
            FAILURE => panic!("{}", String::from_utf8_lossy(bytes)),
            CONTENTS_NEEDED if round < OPAQUE_ROUNDS => input.read_requested(bytes, &numbers),
            CONTENTS_NEEDED => internal_error("the core asked for contents sent in full"),
            other => internal_error(format_args!("the core returned the unknown status {other}")),
        }
        round += 1;
    }
}

/// The output of one call of `utf1_expand`, released when dropped.
struct CoreOutput {
    status: i32,
    out: Output,
}

impl CoreOutput {
    /// The one crossing.
    fn call(entry: u32, attr: &[u8], item: &[u8]) -> CoreOutput {
        let mut out = Output {
            data: ptr::null_mut(),
            len: 0,
        };
        // SAFETY: `attr` and `item` are live slices of exactly the lengths passed, which the core
        // only reads, and only during the call; `out` is a valid `Output` for it to fill. The
        // function is noexcept on the C++ side: it returns, it never unwinds.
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
        if out.data.is_null() && out.len != 0 {
            internal_error("the core returned no data but a length");
        }
        if out.len > isize::MAX as usize {
            internal_error("the core returned an impossible length");
        }
        CoreOutput { status, out }
    }

    fn bytes(&self) -> &[u8] {
        if self.out.data.is_null() {
            return &[];
        }
        // SAFETY: a non-null `data` points to `len` initialized bytes that the core allocated for
        // this call and leaves untouched until `utf1_free`, which runs only when `self` (which
        // the slice borrows) is dropped; the length fits a slice (checked in `call`).
        unsafe { std::slice::from_raw_parts(self.out.data, self.out.len) }
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        if !self.out.data.is_null() {
            // SAFETY: `data` and `len` are exactly what `utf1_expand` returned, released once.
            unsafe { utf1_free(self.out.data, self.out.len) };
        }
    }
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

/// A group among the trees of a level.
#[derive(Clone, Copy)]
struct GroupAt {
    /// Where in the level's bytes the group's records go.
    at: usize,
    /// Its position among the level's trees.
    index: u32,
    delimiter: u8,
    /// The level of its contents, or `UNREAD` while it is sent as an opaque group.
    contents: u32,
    /// A brace group that is a module's or an impl block's body, walked with its level.
    read_body: bool,
    /// Unread: whether its contents start with `#!`.
    inner_attribute: bool,
    /// Unread: the OPAQUE flags that its source text proves (`source_facts`).
    text_flags: u8,
    /// The `Input::peeks` entry of what was read of its contents to tell, or `NO_PEEK`.
    peek: u32,
}

/// What the next brace group of a level is the body of, as far as the walk tells: the first of the
/// keywords `fn`, `mod` and `impl` since the level's last item ended (a `;` or a brace group)
/// decides. `fn f() -> impl Tr { .. }` is a function; `impl<F: Fn()> T for F { .. }` an impl
/// block. A guess that is wrong costs a call or some records, never a different output: the core
/// asks for what it must read and copies what it was sent.
#[derive(Clone, Copy, PartialEq, Eq)]
enum BodyOf {
    Unknown,
    Function,
    ModuleOrImpl,
}

impl BodyOf {
    /// What an identifier's text decides, if anything.
    fn keyword(text: &[u8]) -> BodyOf {
        match text {
            b"fn" => BodyOf::Function,
            b"mod" | b"impl" => BodyOf::ModuleOrImpl,
            _ => BodyOf::Unknown,
        }
    }
}

/// One stream walked: the attribute, the item, or the contents of a group.
struct Level {
    /// The node of its first tree; its trees are the nodes `first..first + count`.
    first: u32,
    count: u32,
    /// The records of its leaves, in order; its groups are written around them.
    bytes: Vec<u8>,
    groups: Vec<GroupAt>,
}

/// What the encoder keeps of the input across rounds and for decoding the output.
struct Input {
    /// Every token tree met, in the order met; a node's span ids derive from its index.
    nodes: Vec<TokenTree>,
    levels: Vec<Level>,
    /// The contents of the brace groups read to tell whether they open with `#!`, until they
    /// are walked.
    peeks: Vec<Option<Peek>>,
    /// The records and bytes of every level sent in full, at most: a bound for one round.
    records: usize,
    encoded_len: usize,
}

/// One round's numbering of the input records (see `utf_core.h`).
struct Numbers {
    /// The node of each record number; `NO_NODE` for a group's close.
    nodes: Vec<u32>,
    /// The opaque groups sent, by ascending record number: (number, level, group).
    opaque: Vec<(u32, u32, u32)>,
}

impl Input {
    fn new() -> Self {
        Input {
            nodes: Vec::new(),
            levels: Vec::new(),
            peeks: Vec::new(),
            records: 0,
            encoded_len: 0,
        }
    }

    /// Walks `stream` and the groups inside it, except brace groups when `opaque_braces`;
    /// returns its level.
    fn add_stream(&mut self, stream: TokenStream, opaque_braces: bool) -> u32 {
        let root = self.add_level(stream.into_iter());
        self.read_groups(root, opaque_braces);
        root
    }

    /// Walks the groups of `level` and those inside them, except brace groups when
    /// `opaque_braces`; iterative, whatever the depth.
    fn read_groups(&mut self, level: u32, opaque_braces: bool) {
        let mut pending = vec![level];
        while let Some(level) = pending.pop() {
            let mut g = 0;
            while g < self.levels[level as usize].groups.len() {
                let at = self.levels[level as usize].groups[g];
                if at.contents == UNREAD {
                    if opaque_braces && at.delimiter == 1 && !at.read_body {
                        let (no_inner_attribute, text_flags) = self.source_facts(level, g);
                        self.levels[level as usize].groups[g].text_flags = text_flags;
                        if !no_inner_attribute {
                            let peek = Peek::read(self.contents_of(level, g));
                            let group = &mut self.levels[level as usize].groups[g];
                            group.inner_attribute = peek.opens_with_inner_attribute();
                            group.peek = to_u32(self.peeks.len());
                            self.peeks.push(Some(peek));
                        }
                    } else {
                        pending.push(self.read_contents(level, g));
                    }
                }
                g += 1;
            }
        }
    }

    /// Walks the groups whose contents the core asked for in `list` (record numbers of opaque
    /// groups, u32 little-endian), each with everything inside it: what asks for a group reads
    /// into its nested groups as well (a scan for `Self::` or for generated names, a signature
    /// compared token by token), so sending those opaque would cost one more call per level.
    fn read_requested(&mut self, list: &[u8], numbers: &Numbers) {
        if list.is_empty() || list.len() % 4 != 0 {
            internal_error("the core asked for contents with a malformed list");
        }
        let mut k = 0;
        while k < list.len() {
            let number = u32::from_le_bytes([list[k], list[k + 1], list[k + 2], list[k + 3]]);
            k += 4;
            let Ok(found) = numbers.opaque.binary_search_by_key(&number, |o| o.0) else {
                internal_error(format_args!(
                    "the core asked for the contents of record {number}, no opaque group"
                ));
            };
            let (_, level, group) = numbers.opaque[found];
            if self.levels[level as usize].groups[group as usize].contents != UNREAD {
                internal_error(format_args!("the core asked twice for record {number}"));
            }
            let contents = self.read_contents(level, group as usize);
            self.read_groups(contents, false);
        }
    }

    /// Walks every group not walked yet: one pass over the levels, which reaches the levels it
    /// adds as well.
    fn read_all(&mut self) {
        let mut level = 0;
        while level < self.levels.len() {
            let mut g = 0;
            while g < self.levels[level].groups.len() {
                if self.levels[level].groups[g].contents == UNREAD {
                    self.read_contents(to_u32(level), g);
                }
                g += 1;
            }
            level += 1;
        }
    }

    /// The contents of group `g` of `level`, from the compiler.
    fn contents_of(&self, level: u32, g: usize) -> TokenStream {
        let level = &self.levels[level as usize];
        match &self.nodes[(level.first + level.groups[g].index) as usize] {
            TokenTree::Group(group) => group.stream(),
            _ => internal_error("a group's node is no group"),
        }
    }

    /// What the source text of brace group `g` of `level` proves of its contents, without the
    /// compiler handing over their top level: that they do not open with `#!`, and that they
    /// hold no identifier starting as the names the core generates do (`_impl_`, `__Impl`,
    /// `__arg_`, `__elided_`), which the core then need not look for, and neither `Self` nor a
    /// macro call, where a trait impl's method would have to look for a `Self::` type: the
    /// first, and the OPAQUE flags of the others.
    ///
    /// The text is trusted only for a group the compiler's parser made: its open delimiter's
    /// text is `{` alone while its whole text is longer. A group that a macro builds, with
    /// whatever contents, has one span for its whole and both delimiters (`Group::set_span`),
    /// or none with a text. The contents of a parsed group are the tokens its text spells, except
    /// where a `macro_rules!` substitution (`$`) or an attribute (`#`, a `cfg` may remove what
    /// follows it) stands, and comments (`/`) are not tokens; so a text whose first character
    /// after the `{` is none of those, nor anything beyond ASCII, opens with a token that is no
    /// `#` (`text_shows_no_inner_attribute`). Every other case is left to the tokens. A text
    /// without `$` spells every identifier of the contents (an attribute or comment only adds
    /// text), so one that contains none of the prefixes proves the second
    /// (`text_shows_no_generated_names`), and one without `Self` and without `!`, which every
    /// macro call holds, the third (`text_shows_no_self_or_macro`).
    fn source_facts(&self, level: u32, g: usize) -> (bool, u8) {
        let level = &self.levels[level as usize];
        let TokenTree::Group(group) = &self.nodes[(level.first + level.groups[g].index) as usize]
        else {
            internal_error("a group's node is no group");
        };
        match group.span_open().source_text() {
            Some(open) if open == "{" => {}
            _ => return (false, 0),
        }
        match group.span().source_text() {
            Some(text) => {
                let mut flags = 0;
                if text_shows_no_generated_names(&text) {
                    flags |= OPAQUE_NO_GENERATED_NAMES;
                }
                if text_shows_no_self_or_macro(&text) {
                    flags |= OPAQUE_NO_SELF_OR_MACRO;
                }
                (text_shows_no_inner_attribute(&text), flags)
            }
            None => (false, 0),
        }
    }

    /// Adds the level of the contents of group `g` of `level`, with its groups unread.
    fn read_contents(&mut self, level: u32, g: usize) -> u32 {
        let peek = self.levels[level as usize].groups[g].peek;
        let contents = if peek == NO_PEEK {
            self.add_level(self.contents_of(level, g).into_iter())
        } else {
            match self.peeks[peek as usize].take() {
                Some(peek) => self.add_level(peek.trees()),
                None => internal_error("a group's contents were walked twice"),
            }
        };
        self.levels[level as usize].groups[g].contents = contents;
        contents
    }

    /// Adds a level for `trees`, the trees of a stream, and writes the records of its leaves;
    /// its groups are left unread.
    fn add_level(&mut self, trees: impl Iterator<Item = TokenTree>) -> u32 {
        let first = self.nodes.len() as u32;
        // Room for the usual records and a long text, so that the buffer seldom grows.
        let hint = trees.size_hint().0;
        self.nodes.reserve(hint);
        let mut bytes = Writer::with_room(hint * 12 + 64);
        let mut groups = Vec::new();
        let mut body_of = BodyOf::Unknown;
        for tree in trees {
            // Span ids must stay below the flag bit of the output's ids.
            if self.nodes.len() >= MAX_NODES {
                internal_error("the input is too large for the core");
            }
            let node = self.nodes.len() as u32;
            let span = span_id(node, 0);
            match &tree {
                TokenTree::Ident(ident) => {
                    let text_at = bytes.text(TAG_IDENT, span, ident);
                    if body_of == BodyOf::Unknown {
                        body_of = BodyOf::keyword(&bytes.buf[text_at..bytes.len]);
                    }
                }
                TokenTree::Punct(punct) => {
                    let ch = punct.as_char();
                    if !ch.is_ascii() {
                        internal_error(format_args!("unexpected punctuation {ch:?}"));
                    }
                    let joint = u8::from(matches!(punct.spacing(), Spacing::Joint));
                    bytes.punct(span, ch as u8, joint);
                    if ch == ';' {
                        body_of = BodyOf::Unknown;
                    }
                }
                TokenTree::Literal(literal) => {
                    bytes.text(TAG_LITERAL, span, literal);
                }
                TokenTree::Group(group) => {
                    let delimiter = delimiter_code(group.delimiter());
                    groups.push(GroupAt {
                        at: bytes.len,
                        index: node - first,
                        delimiter,
                        contents: UNREAD,
                        read_body: delimiter == 1 && body_of == BodyOf::ModuleOrImpl,
                        inner_attribute: false,
                        text_flags: 0,
                        peek: NO_PEEK,
                    });
                    if delimiter == 1 {
                        body_of = BodyOf::Unknown;
                    }
                }
            }
            self.nodes.push(tree);
        }
        let count = self.nodes.len() as u32 - first;
        // A group sent in full adds an OPEN and a CLOSE to the level's records.
        self.records += count as usize + groups.len();
        self.encoded_len += bytes.len + groups.len() * (OPEN_LEN + 1);
        self.levels.push(Level {
            first,
            count,
            bytes: bytes.finish(),
            groups,
        });
        to_u32(self.levels.len() - 1)
    }

    /// Writes the token buffer of the stream at `root` as this round sends it, numbering its
    /// records after those in `numbers`.
    fn assemble(&self, root: u32, numbers: &mut Numbers, out: &mut Writer) {
        let start = out.len;
        // The record count is filled in at the end.
        out.header();
        let mut records = 0usize;

        // (level, its next group, its next byte, its next tree) per level being written.
        let mut stack: Vec<(u32, usize, usize, u32)> = vec![(root, 0, 0, 0)];
        while let Some(top) = stack.last_mut() {
            let level = &self.levels[top.0 as usize];
            let Some(&group) = level.groups.get(top.1) else {
                out.bytes(&level.bytes[top.2..]);
                let leaves = level.count - top.3;
                push_range(&mut numbers.nodes, level.first + top.3, leaves);
                records += leaves as usize;
                stack.pop();
                if !stack.is_empty() {
                    out.close();
                    numbers.nodes.push(NO_NODE);
                    records += 1;
                }
                continue;
            };
            out.bytes(&level.bytes[top.2..group.at]);
            let leaves = group.index - top.3;
            push_range(&mut numbers.nodes, level.first + top.3, leaves);
            records += leaves as usize + 1;
            *top = (top.0, top.1 + 1, group.at, group.index + 1);

            let node = level.first + group.index;
            let opaque = group.contents == UNREAD;
            // An OPAQUE record carries its flags where an OPEN carries its delimiter.
            let (tag, second) = if opaque {
                let mut flags = group.text_flags;
                if group.inner_attribute {
                    flags |= OPAQUE_INNER_ATTRIBUTE;
                }
                (TAG_OPAQUE, flags)
            } else {
                (TAG_OPEN, group.delimiter)
            };
            out.open(tag, second, span_id(node, 0));
            let number = to_u32(numbers.nodes.len());
            numbers.nodes.push(node);
            if opaque {
                numbers.nodes.push(NO_NODE);
                numbers.opaque.push((number, top.0, to_u32(top.1 - 1)));
            } else {
                stack.push((group.contents, 0, 0, 0));
            }
        }
        // Every record number must stay below the core's "no origin" value, u32::MAX.
        if numbers.nodes.len() >= u32::MAX as usize {
            internal_error("the input is too large for the core");
        }
        out.put_u32(start + COUNT_OFFSET, to_u32(records));
    }
}

/// The span id `k` of `node`: 0 its span or a group's whole span, 1 and 2 a group's open and
/// close spans.
fn span_id(node: u32, k: u32) -> u32 {
    1 + 3 * node + k
}

/// Whether `text`, the source text of a brace group that the compiler's parser made (its open
/// delimiter's text is `{` alone), proves that the group's contents do not open with `#!`.
///
/// A group that a macro builds, with whatever contents, has one span for its whole and both
/// delimiters (`Group::set_span`), or none with a text, so the caller checks the open delimiter's
/// text first. The contents of a parsed group are the tokens its text spells, except where a
/// `macro_rules!` substitution (`$`) or an attribute (`#`, a `cfg` may remove what follows it)
/// stands, and comments (`/`) are not tokens, or are attributes when they are doc comments; so a
/// text whose first character after the `{` and any ASCII white space is none of those, nor
/// anything beyond ASCII (which may be white space too), opens with a token that is no `#`.
/// Every other text is left to the tokens.
fn text_shows_no_inner_attribute(text: &str) -> bool {
    let mut bytes = text.as_bytes();
    let [b'{', .., b'}'] = bytes else {
        return false;
    };
    bytes = &bytes[1..];
    while let [b' ' | b'\t' | b'\n' | b'\r' | 0x0b | 0x0c, rest @ ..] = bytes {
        bytes = rest;
    }
    matches!(bytes, [b, ..] if b.is_ascii() && !matches!(b, b'#' | b'/' | b'$'))
}

/// Whether a parsed group's source text holds no identifier that starts as the names the core
/// generates do, so that the core need not look for them: without `$`, the text spells every
/// identifier of the contents.
fn text_shows_no_generated_names(text: &str) -> bool {
    !text.contains('$')
        && !["_impl_", "__Impl", "__arg_", "__elided_"]
            .iter()
            .any(|prefix| text.contains(prefix))
}

/// Whether a parsed group's source text holds neither the identifier `Self` nor a macro call:
/// without `$`, the text spells every identifier and every `!` of the contents, and a macro call
/// needs its `!`.
fn text_shows_no_self_or_macro(text: &str) -> bool {
    !text.contains('$') && !text.contains('!') && !text.contains("Self")
}

/// Appends `first..first + count` to `nodes`.
fn push_range(nodes: &mut Vec<u32>, first: u32, count: u32) {
    nodes.reserve(count as usize);
    let mut k = 0;
    while k < count {
        nodes.push(first + k);
        k += 1;
    }
}

/// A byte buffer that records are written into through slice patterns, which the compiler turns
/// into a length check and plain stores: at opt-level 0 that costs a few instructions a record,
/// where `Vec::extend_from_slice` costs hundreds. The buffer is zero-filled ahead of the bytes
/// written, `len` of them, and grows only when a record does not fit what is left.
struct Writer {
    buf: Vec<u8>,
    len: usize,
}

impl Writer {
    fn with_room(n: usize) -> Self {
        Writer {
            buf: vec![0; n],
            len: 0,
        }
    }

    /// The unwritten rest of the buffer, at least `n` bytes of it.
    fn room(&mut self, n: usize) -> &mut [u8] {
        if self.buf.len() - self.len < n {
            // A new zero-filled buffer and one copy: `Vec::resize` would fill byte by byte.
            let mut bigger = vec![0; 2 * self.buf.len() + n];
            bigger[..self.len].copy_from_slice(&self.buf[..self.len]);
            self.buf = bigger;
        }
        &mut self.buf[self.len..]
    }

    /// The header of a token buffer, with its record count 0.
    fn header(&mut self) {
        let [m0, m1, m2, m3] = *MAGIC;
        let [v0, v1, v2, v3] = VERSION.to_le_bytes();
        let [a, b, c, d, e, f, g, h, _, _, _, _, ..] = self.room(HEADER_LEN) else {
            internal_error("no room for a header");
        };
        (*a, *b, *c, *d, *e, *f, *g, *h) = (m0, m1, m2, m3, v0, v1, v2, v3);
        self.len += HEADER_LEN;
    }

    fn punct(&mut self, span: u32, ch: u8, joint: u8) {
        let [s0, s1, s2, s3] = span.to_le_bytes();
        let [t, a, b, c, d, e, f, ..] = self.room(7) else {
            internal_error("no room for a record");
        };
        (*t, *a, *b, *c, *d, *e, *f) = (TAG_PUNCT, s0, s1, s2, s3, ch, joint);
        self.len += 7;
    }

    /// An OPEN or an OPAQUE record of the group at `whole`, whose open and close span ids follow
    /// it.
    fn open(&mut self, tag: u8, second: u8, whole: u32) {
        let [w0, w1, w2, w3] = whole.to_le_bytes();
        let [o0, o1, o2, o3] = (whole + 1).to_le_bytes();
        let [c0, c1, c2, c3] = (whole + 2).to_le_bytes();
        let [t, k, a, b, c, d, e, f, g, h, i, j, l, m, ..] = self.room(OPEN_LEN) else {
            internal_error("no room for a record");
        };
        (*t, *k) = (tag, second);
        (*a, *b, *c, *d) = (w0, w1, w2, w3);
        (*e, *f, *g, *h) = (o0, o1, o2, o3);
        (*i, *j, *l, *m) = (c0, c1, c2, c3);
        self.len += OPEN_LEN;
    }

    fn close(&mut self) {
        let [t, ..] = self.room(1) else {
            internal_error("no room for a record");
        };
        *t = TAG_CLOSE;
        self.len += 1;
    }

    fn bytes(&mut self, bytes: &[u8]) {
        let end = self.len + bytes.len();
        self.room(bytes.len());
        self.buf[self.len..end].copy_from_slice(bytes);
        self.len = end;
    }

    /// Overwrites the u32 at `at`, written before.
    fn put_u32(&mut self, at: usize, n: u32) {
        let [n0, n1, n2, n3] = n.to_le_bytes();
        let [a, b, c, d, ..] = &mut self.buf[at..self.len] else {
            internal_error("no u32 to overwrite");
        };
        (*a, *b, *c, *d) = (n0, n1, n2, n3);
    }

    /// Writes an IDENT or LITERAL record and returns where its text starts. The text is formatted
    /// straight into the buffer, without a `String` of its own, and its length is filled in after
    /// it.
    fn text(&mut self, tag: u8, span: u32, text: &dyn Display) -> usize {
        let [s0, s1, s2, s3] = span.to_le_bytes();
        let [t, a, b, c, d, ..] = self.room(9) else {
            internal_error("no room for a record");
        };
        (*t, *a, *b, *c, *d) = (tag, s0, s1, s2, s3);
        self.len += 9;
        let start = self.len;
        if fmt::write(self, format_args!("{text}")).is_err() {
            internal_error("a token's text could not be written");
        }
        self.put_u32(start - 4, to_u32(self.len - start));
        start
    }

    /// The bytes written.
    fn finish(mut self) -> Vec<u8> {
        self.buf.truncate(self.len);
        self.buf
    }
}

impl fmt::Write for Writer {
    fn write_str(&mut self, text: &str) -> fmt::Result {
        self.bytes(text.as_bytes());
        Ok(())
    }
}

/// The start of a brace group's contents, read to tell whether they open with `#!` (an inner
/// attribute), and the rest of them. The compiler hands over a stream's whole top level to show
/// its first tree, so if the core asks for the contents (a module's or an impl block's body),
/// they are walked from here instead of being handed over a second time.
struct Peek {
    head: [Option<TokenTree>; 2],
    rest: token_stream::IntoIter,
}

impl Peek {
    fn read(stream: TokenStream) -> Peek {
        let mut rest = stream.into_iter();
        let first = rest.next();
        // A second tree is read only after a `#`.
        let second = if is_punct(&first, '#') {
            rest.next()
        } else {
            None
        };
        Peek {
            head: [first, second],
            rest,
        }
    }

    fn opens_with_inner_attribute(&self) -> bool {
        is_punct(&self.head[0], '#') && is_punct(&self.head[1], '!')
    }

    /// The contents' trees in order.
    fn trees(self) -> impl Iterator<Item = TokenTree> {
        let [first, second] = self.head;
        first.into_iter().chain(second).chain(self.rest)
    }
}

fn is_punct(tree: &Option<TokenTree>, ch: char) -> bool {
    matches!(tree, Some(TokenTree::Punct(p)) if p.as_char() == ch)
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// What the decoder makes of the records it has checked: the compiler's token trees (`Compiler`),
/// or in the unit tests a plain description of them. Every check is the decoder's own, so the
/// tests run them on plain bytes; the compiler's implementation is inlined into it, so decoding
/// costs no call more than building the trees directly would.
trait Build {
    /// An input token tree, which span ids and REF records name.
    type Node;
    type Span: Copy;
    /// An output token tree.
    type Tree;
    type Stream;

    fn is_group(node: &Self::Node) -> bool;
    /// The span of `node` (`k` 0), or a group's open (1) or close (2) span.
    fn span(node: &Self::Node, k: u32) -> Self::Span;
    fn call_site(&self) -> Self::Span;
    /// The call site's resolution, located at `span`.
    fn call_site_at(&self, span: Self::Span) -> Self::Span;
    /// An identifier from a text the decoder has checked; `raw` without its `r#`.
    fn ident(text: &str, raw: bool, span: Self::Span) -> Self::Tree;
    /// A punctuation character that the decoder has checked.
    fn punct(ch: char, spacing: Spacing, span: Self::Span) -> Self::Tree;
    /// A literal, or `None` when `text` is none.
    fn literal(text: &str, span: Self::Span) -> Option<Self::Tree>;
    fn group(
        delimiter: Delimiter,
        trees: std::vec::Drain<Self::Tree>,
        span: Self::Span,
    ) -> Self::Tree;
    /// An unchanged copy of an input tree.
    fn copy(node: &Self::Node) -> Self::Tree;
    fn stream(trees: Vec<Self::Tree>) -> Self::Stream;
}

/// Builds the compiler's token trees.
struct Compiler {
    call_site: Span,
}

impl Build for Compiler {
    type Node = TokenTree;
    type Span = Span;
    type Tree = TokenTree;
    type Stream = TokenStream;

    #[inline(always)]
    fn is_group(node: &TokenTree) -> bool {
        matches!(node, TokenTree::Group(_))
    }

    #[inline(always)]
    fn span(node: &TokenTree, k: u32) -> Span {
        match (node, k) {
            (TokenTree::Group(group), 1) => group.span_open(),
            (TokenTree::Group(group), 2) => group.span_close(),
            (tree, _) => tree.span(),
        }
    }

    #[inline(always)]
    fn call_site(&self) -> Span {
        self.call_site
    }

    #[inline(always)]
    fn call_site_at(&self, span: Span) -> Span {
        self.call_site.located_at(span)
    }

    #[inline(always)]
    fn ident(text: &str, raw: bool, span: Span) -> TokenTree {
        if raw {
            Ident::new_raw(text, span).into()
        } else {
            Ident::new(text, span).into()
        }
    }

    #[inline(always)]
    fn punct(ch: char, spacing: Spacing, span: Span) -> TokenTree {
        let mut punct = Punct::new(ch, spacing);
        punct.set_span(span);
        punct.into()
    }

    #[inline(always)]
    fn literal(text: &str, span: Span) -> Option<TokenTree> {
        let mut literal: Literal = text.parse().ok()?;
        literal.set_span(span);
        Some(literal.into())
    }

    #[inline(always)]
    fn group(delimiter: Delimiter, trees: std::vec::Drain<TokenTree>, span: Span) -> TokenTree {
        let mut group = Group::new(delimiter, TokenStream::from_iter(trees));
        group.set_span(span);
        group.into()
    }

    #[inline(always)]
    fn copy(node: &TokenTree) -> TokenTree {
        node.clone()
    }

    #[inline(always)]
    fn stream(trees: Vec<TokenTree>) -> TokenStream {
        TokenStream::from_iter(trees)
    }
}

/// Reads the core's output buffer, checking every byte of it.
///
/// Each record is matched as one slice pattern, which the compiler turns into a length check and
/// plain loads: reading a field costs no call when the crate is not optimized.
struct Decoder<'a, B: Build> {
    /// The bytes not read yet, and the length of the whole buffer.
    rest: &'a [u8],
    len: usize,
    /// The record being read and the byte it starts at, for messages.
    record: u32,
    start: usize,
    /// The input's token trees, and the node of each input record number.
    nodes: &'a [B::Node],
    record_nodes: &'a [u32],
    build: B,
}

/// A group being rebuilt: its delimiter and span, and where its trees start on the stack of trees.
struct Frame<S> {
    delimiter: Delimiter,
    span: S,
    start: usize,
}

impl<'a, B: Build> Decoder<'a, B> {
    fn new(bytes: &'a [u8], nodes: &'a [B::Node], record_nodes: &'a [u32], build: B) -> Self {
        Decoder {
            rest: bytes,
            len: bytes.len(),
            record: 0,
            start: 0,
            nodes,
            record_nodes,
            build,
        }
    }

    #[cold]
    fn fail(&self, what: impl Display) -> ! {
        internal_error(format_args!(
            "malformed output of the core at record {} (byte {}): {what}",
            self.record, self.start
        ))
    }

    /// The node a span id without the call-site flag names and which of its spans (0 its span
    /// or a group's whole span, 1 and 2 a group's open and close spans); `None` for id 0.
    fn span_of(&self, index: u32) -> Option<(&'a B::Node, u32)> {
        if index == 0 {
            return None;
        }
        let node = ((index - 1) / 3) as usize;
        let k = (index - 1) % 3;
        if node < self.nodes.len() {
            let tree = &self.nodes[node];
            if k == 0 || B::is_group(tree) {
                return Some((tree, k));
            }
        }
        self.fail(format_args!("span id {index} names no span"))
    }

    /// A span by its id; an id with the `SPAN_CALL_SITE_AT` flag is the call site's resolution
    /// located at the span the other bits name.
    fn span(&self, id: u32) -> B::Span {
        let span = match self.span_of(id & !SPAN_CALL_SITE_AT) {
            None => self.build.call_site(),
            Some((tree, k)) => B::span(tree, k),
        };
        if id & SPAN_CALL_SITE_AT != 0 {
            self.build.call_site_at(span)
        } else {
            span
        }
    }

    /// Splits a text of the little-endian length `len` off the rest.
    fn text(&mut self, len: [u8; 4]) -> &'a str {
        let len = u32::from_le_bytes(len) as usize;
        let rest: &'a [u8] = self.rest;
        if len > rest.len() {
            self.fail("truncated");
        }
        if len == 0 {
            self.fail("empty text");
        }
        let (text, rest) = rest.split_at(len);
        self.rest = rest;
        std::str::from_utf8(text).unwrap_or_else(|_| self.fail("text is not UTF-8"))
    }

    fn ident(&self, text: &'a str, span: B::Span) -> B::Tree {
        if let [b'r', b'#', ..] = text.as_bytes() {
            let raw = &text[2..];
            if is_ident_text(raw) && !matches!(raw, "_" | "crate" | "self" | "super" | "Self") {
                return B::ident(raw, true, span);
            }
        } else if is_ident_text(text) || text == "$crate" {
            return B::ident(text, false, span);
        }
        self.fail(format_args!("{text:?} is not a valid identifier"))
    }

    /// Decodes the whole buffer.
    fn stream(mut self) -> B::Stream {
        let count = match *self.rest {
            [m0, m1, m2, m3, v0, v1, v2, v3, c0, c1, c2, c3, ref rest @ ..]
                if [m0, m1, m2, m3] == *MAGIC =>
            {
                let version = u32::from_le_bytes([v0, v1, v2, v3]);
                if version != VERSION {
                    self.fail(format_args!("unsupported version {version}"));
                }
                self.rest = rest;
                u32::from_le_bytes([c0, c1, c2, c3])
            }
            [m0, m1, m2, m3, ..] if [m0, m1, m2, m3] == *MAGIC => self.fail("truncated"),
            _ => self.fail("bad magic"),
        };

        // The trees of every open group, outermost first, in one vector that grows only to the
        // largest nesting of trees: a group takes its own off the end when it closes.
        let mut frames: Vec<Frame<B::Span>> = Vec::new();
        // Every record takes a byte at least, which bounds a count the core got wrong.
        let mut trees: Vec<B::Tree> = Vec::with_capacity(self.rest.len().min(count as usize));
        let mut record = 0;
        while record < count {
            self.record = record;
            self.start = self.len - self.rest.len();
            record += 1;
            let rest: &'a [u8] = self.rest;
            let tree: B::Tree = match *rest {
                [TAG_IDENT, s0, s1, s2, s3, n0, n1, n2, n3, ref rest @ ..] => {
                    self.rest = rest;
                    let span = self.span(u32::from_le_bytes([s0, s1, s2, s3]));
                    let text = self.text([n0, n1, n2, n3]);
                    self.ident(text, span)
                }
                [TAG_PUNCT, s0, s1, s2, s3, ch, joint, ref rest @ ..] => {
                    self.rest = rest;
                    let span = self.span(u32::from_le_bytes([s0, s1, s2, s3]));
                    let spacing = match joint {
                        0 => Spacing::Alone,
                        1 => Spacing::Joint,
                        other => self.fail(format_args!("unknown spacing {other}")),
                    };
                    if !is_punct_char(ch) {
                        let ch = char::from(ch);
                        self.fail(format_args!("{ch:?} is not a punctuation character"));
                    }
                    B::punct(char::from(ch), spacing, span)
                }
                [TAG_LITERAL, s0, s1, s2, s3, n0, n1, n2, n3, ref rest @ ..] => {
                    self.rest = rest;
                    let span = self.span(u32::from_le_bytes([s0, s1, s2, s3]));
                    let text = self.text([n0, n1, n2, n3]);
                    B::literal(text, span)
                        .unwrap_or_else(|| self.fail(format_args!("{text:?} is not a literal")))
                }
                [TAG_OPEN, code, w0, w1, w2, w3, o0, o1, o2, o3, c0, c1, c2, c3, ref rest @ ..] => {
                    self.rest = rest;
                    let Some(&delimiter) = DELIMITERS.get(code as usize) else {
                        self.fail(format_args!("unknown delimiter {code}"));
                    };
                    let span = self.span(u32::from_le_bytes([w0, w1, w2, w3]));
                    // A created group has one span; its open and close ids are only checked.
                    self.span_of(u32::from_le_bytes([o0, o1, o2, o3]) & !SPAN_CALL_SITE_AT);
                    self.span_of(u32::from_le_bytes([c0, c1, c2, c3]) & !SPAN_CALL_SITE_AT);
                    frames.push(Frame {
                        delimiter,
                        span,
                        start: trees.len(),
                    });
                    continue;
                }
                [TAG_CLOSE, ref rest @ ..] => {
                    self.rest = rest;
                    let Some(frame) = frames.pop() else {
                        self.fail("close without an open group");
                    };
                    B::group(frame.delimiter, trees.drain(frame.start..), frame.span)
                }
                [TAG_REF, r0, r1, r2, r3, ref rest @ ..] => {
                    self.rest = rest;
                    let origin = u32::from_le_bytes([r0, r1, r2, r3]);
                    if origin as usize >= self.record_nodes.len() {
                        self.fail(format_args!("reference {origin} is out of range"));
                    }
                    match self.record_nodes[origin as usize] {
                        NO_NODE => self.fail(format_args!("reference {origin} to a close")),
                        node => B::copy(&self.nodes[node as usize]),
                    }
                }
                [TAG_IDENT | TAG_PUNCT | TAG_LITERAL | TAG_OPEN | TAG_REF, ..] | [] => {
                    self.fail("truncated")
                }
                [tag, ..] => self.fail(format_args!("unknown tag {tag}")),
            };
            trees.push(tree);
        }
        if !frames.is_empty() {
            self.fail(format_args!("{} groups are not closed", frames.len()));
        }
        if !self.rest.is_empty() {
            self.fail("bytes after the last record");
        }
        B::stream(trees)
    }
}

/// Whether `Punct::new` accepts the character `ch`.
fn is_punct_char(ch: u8) -> bool {
    matches!(
        ch,
        b'=' | b'<'
            | b'>'
            | b'!'
            | b'~'
            | b'+'
            | b'-'
            | b'*'
            | b'/'
            | b'%'
            | b'^'
            | b'&'
            | b'|'
            | b'@'
            | b'.'
            | b','
            | b';'
            | b':'
            | b'#'
            | b'$'
            | b'?'
            | b'\''
    )
}

/// Whether `text` may go to `Ident::new`: exact for ASCII characters (a letter or `_` first,
/// then letters, digits and `_`); characters beyond ASCII are left to `Ident::new`, which knows
/// the Unicode identifier classes that the standard library does not expose. The core builds
/// identifiers only from input identifiers and ASCII, so those characters come from identifiers
/// the compiler has already accepted (`a·b`, `x‿y`, combining marks).
///
/// A loop over the bytes as slice patterns, each looked up in a table indexed as an array: no
/// call per byte when the crate is not optimized.
fn is_ident_text(text: &str) -> bool {
    let mut bytes = text.as_bytes();
    if let [b'0'..=b'9', ..] | [] = bytes {
        return false;
    }
    while let [b, rest @ ..] = bytes {
        if !IDENT_BYTES[*b as usize] {
            return false;
        }
        bytes = rest;
    }
    true
}

/// The bytes an identifier's text may hold: `_`, ASCII letters and digits, and every byte of a
/// character beyond ASCII.
static IDENT_BYTES: [bool; 256] = {
    let mut table = [false; 256];
    let mut b = 0;
    while b < 256 {
        table[b] = matches!(b as u8, b'_' | b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | 0x80..);
        b += 1;
    }
    table
};

#[cfg(test)]
mod tests {
    //! The decoder's checks and the source-text shortcut, on plain bytes and texts: `proc_macro`
    //! works only inside a macro's expansion, so the decoder builds a plain description here.

    use super::*;

    /// The numeric and text constants of `utf_core.h` are the ones this side reads and writes.
    #[test]
    fn format_constants_are_the_headers() {
        let header = include_str!("../core/include/utf_core.h");
        let delimiters = [
            ("UTF1_DELIM_PAREN", Delimiter::Parenthesis),
            ("UTF1_DELIM_BRACE", Delimiter::Brace),
            ("UTF1_DELIM_BRACKET", Delimiter::Bracket),
            ("UTF1_DELIM_NONE", Delimiter::None),
        ];
        let mut ours: Vec<(&str, u64)> = vec![
            ("UTF1_VERSION", VERSION.into()),
            ("UTF1_TAG_IDENT", TAG_IDENT.into()),
            ("UTF1_TAG_PUNCT", TAG_PUNCT.into()),
            ("UTF1_TAG_LITERAL", TAG_LITERAL.into()),
            ("UTF1_TAG_OPEN", TAG_OPEN.into()),
            ("UTF1_TAG_CLOSE", TAG_CLOSE.into()),
            ("UTF1_TAG_REF", TAG_REF.into()),
            ("UTF1_TAG_OPAQUE", TAG_OPAQUE.into()),
            ("UTF1_OPAQUE_INNER_ATTRIBUTE", OPAQUE_INNER_ATTRIBUTE.into()),
            (
                "UTF1_OPAQUE_NO_GENERATED_NAMES",
                OPAQUE_NO_GENERATED_NAMES.into(),
            ),
            (
                "UTF1_OPAQUE_NO_SELF_OR_MACRO",
                OPAQUE_NO_SELF_OR_MACRO.into(),
            ),
            ("UTF1_SPAN_CALL_SITE_AT", SPAN_CALL_SITE_AT.into()),
            ("UTF1_ENTRY_TARGET_FEATURE", Entry::TargetFeature as u64),
            ("UTF1_ENTRY_SPECIALIZE", Entry::Specialize as u64),
            ("UTF1_SUCCESS", SUCCESS as u64),
            ("UTF1_FAILURE", FAILURE as u64),
            ("UTF1_CONTENTS_NEEDED", CONTENTS_NEEDED as u64),
        ];
        for (name, delimiter) in delimiters {
            let code = delimiter_code(delimiter);
            assert!(DELIMITERS[code as usize] == delimiter, "{name}");
            ours.push((name, code.into()));
        }

        let mut seen = Vec::new();
        for line in header.lines() {
            let Some(define) = line.strip_prefix("#define ") else {
                continue;
            };
            let mut words = define.split_whitespace();
            let (Some(name), value) = (words.next(), words.next()) else {
                continue;
            };
            if !name.starts_with("UTF1_") || name == "UTF1_NOEXCEPT" {
                continue;
            }
            let value = value.unwrap_or_else(|| panic!("{name} has no value"));
            if name == "UTF1_MAGIC" {
                assert_eq!(
                    value.as_bytes(),
                    [b"\"", &MAGIC[..], b"\""].concat(),
                    "{name}"
                );
                seen.push(name);
                continue;
            }
            let digits = value.strip_suffix('u').unwrap_or(value);
            let number = match digits.strip_prefix("0x") {
                Some(hex) => u64::from_str_radix(hex, 16),
                None => digits.parse(),
            }
            .unwrap_or_else(|_| panic!("{name} has the value {value:?}, no number"));
            let Some(&(_, rust)) = ours.iter().find(|(n, _)| *n == name) else {
                panic!("{name} = {value} has no counterpart in src/bridge.rs");
            };
            assert_eq!(rust, number, "{name}");
            seen.push(name);
        }
        for (name, _) in &ours {
            assert!(seen.contains(name), "{name} is not defined in utf_core.h");
        }
        assert!(seen.contains(&"UTF1_MAGIC"));
    }

    /// An input token tree: a leaf or a group, by its node index.
    #[derive(Clone, Copy)]
    enum Node {
        Leaf(u32),
        Group(u32),
    }

    /// Describes each tree as text, with the span id it got after an `@` (`C` marks the
    /// call-site resolution located there); copies of input trees are `ref` and the node.
    struct Plain;

    impl Build for Plain {
        type Node = Node;
        type Span = u32;
        type Tree = String;
        type Stream = String;

        fn is_group(node: &Node) -> bool {
            matches!(node, Node::Group(_))
        }

        fn span(node: &Node, k: u32) -> u32 {
            match *node {
                Node::Leaf(n) | Node::Group(n) => span_id(n, k),
            }
        }

        fn call_site(&self) -> u32 {
            0
        }

        fn call_site_at(&self, span: u32) -> u32 {
            span | SPAN_CALL_SITE_AT
        }

        fn ident(text: &str, raw: bool, span: u32) -> String {
            let raw = if raw { "r#" } else { "" };
            format!("{raw}{text}{}", at(span))
        }

        fn punct(ch: char, spacing: Spacing, span: u32) -> String {
            let joint = if spacing == Spacing::Joint { "~" } else { "" };
            format!("{ch}{joint}{}", at(span))
        }

        /// Stands in for the compiler's lexer: numbers and strings.
        fn literal(text: &str, span: u32) -> Option<String> {
            matches!(text.as_bytes(), [b'0'..=b'9' | b'"', ..])
                .then(|| text.to_string() + &at(span))
        }

        fn group(delimiter: Delimiter, trees: std::vec::Drain<String>, span: u32) -> String {
            let (open, close) = match delimiter {
                Delimiter::Parenthesis => ("(", ")"),
                Delimiter::Brace => ("{", "}"),
                Delimiter::Bracket => ("[", "]"),
                Delimiter::None => ("«", "»"),
            };
            let inner: Vec<String> = trees.collect();
            format!("{open}{}{close}{}", inner.join(" "), at(span))
        }

        fn copy(node: &Node) -> String {
            match *node {
                Node::Leaf(n) | Node::Group(n) => format!("ref{n}"),
            }
        }

        fn stream(trees: Vec<String>) -> String {
            trees.join(" ")
        }
    }

    fn at(span: u32) -> String {
        match span {
            0 => String::new(),
            _ if span & SPAN_CALL_SITE_AT != 0 => format!("@C{}", span & !SPAN_CALL_SITE_AT),
            _ => format!("@{span}"),
        }
    }

    /// The input of the cases: `a (b) c`, whose records 0..4 are `a`, the open, `b`, the close
    /// and `c`; nodes 0 `a`, 1 the group, 2 `b`, 3 `c`.
    const NODES: [Node; 4] = [Node::Leaf(0), Node::Group(1), Node::Leaf(2), Node::Leaf(3)];
    const RECORD_NODES: [u32; 5] = [0, 1, 2, NO_NODE, 3];

    fn decode(bytes: &[u8]) -> Result<String, String> {
        std::panic::catch_unwind(|| Decoder::new(bytes, &NODES, &RECORD_NODES, Plain).stream())
            .map_err(|payload| match payload.downcast::<String>() {
                Ok(message) => *message,
                Err(_) => "a panic without a message".to_string(),
            })
    }

    /// A token buffer of `count` records holding `records`.
    fn buffer(count: u32, records: &[Vec<u8>]) -> Vec<u8> {
        let mut bytes = MAGIC.to_vec();
        bytes.extend(VERSION.to_le_bytes());
        bytes.extend(count.to_le_bytes());
        for record in records {
            bytes.extend(record);
        }
        bytes
    }

    /// A buffer whose record count is that of `records`.
    fn records(records: &[Vec<u8>]) -> Vec<u8> {
        buffer(records.len() as u32, records)
    }

    fn text(tag: u8, span: u32, text: &[u8]) -> Vec<u8> {
        let mut bytes = vec![tag];
        bytes.extend(span.to_le_bytes());
        bytes.extend((text.len() as u32).to_le_bytes());
        bytes.extend(text);
        bytes
    }

    fn ident(span: u32, name: &str) -> Vec<u8> {
        text(TAG_IDENT, span, name.as_bytes())
    }

    fn punct(span: u32, ch: u8, joint: u8) -> Vec<u8> {
        let mut bytes = vec![TAG_PUNCT];
        bytes.extend(span.to_le_bytes());
        bytes.extend([ch, joint]);
        bytes
    }

    fn open(delimiter: u8, whole: u32, open: u32, close: u32) -> Vec<u8> {
        let mut bytes = vec![TAG_OPEN, delimiter];
        for id in [whole, open, close] {
            bytes.extend(id.to_le_bytes());
        }
        bytes
    }

    fn close() -> Vec<u8> {
        vec![TAG_CLOSE]
    }

    fn reference(origin: u32) -> Vec<u8> {
        let mut bytes = vec![TAG_REF];
        bytes.extend(origin.to_le_bytes());
        bytes
    }

    #[test]
    fn decoder_rebuilds_every_record() {
        let cases: &[(Vec<u8>, &str)] = &[
            (records(&[]), ""),
            (
                records(&[
                    ident(0, "a"),
                    ident(1, "r#fn"),
                    ident(4, "$crate"),
                    ident(10, "é"),
                    punct(7, b'#', 1),
                    punct(SPAN_CALL_SITE_AT | 10, b'\'', 0),
                    text(TAG_LITERAL, 1, b"1u8"),
                    text(TAG_LITERAL, 0, b"\"x\""),
                ]),
                "a r#fn@1 $crate@4 é@10 #~@7 '@C10 1u8@1 \"x\"",
            ),
            // A group's whole span is used, its open and close ids only checked: 4 is the
            // group's whole span, 5 and 6 its open and close, 1 and 0 are spans of any node.
            (
                records(&[
                    open(0, 4, 5, 6),
                    open(1, 1, 0, 1),
                    ident(7, "x"),
                    close(),
                    open(2, SPAN_CALL_SITE_AT | 4, SPAN_CALL_SITE_AT | 5, 6),
                    close(),
                    open(3, 0, 0, 0),
                    close(),
                    close(),
                ]),
                "({x@7}@1 []@C4 «»)@4",
            ),
            (
                records(&[reference(0), reference(1), reference(2), reference(4)]),
                "ref0 ref1 ref2 ref3",
            ),
        ];
        for (bytes, expected) in cases {
            assert_eq!(decode(bytes).as_deref(), Ok(*expected));
        }
    }

    #[test]
    fn decoder_reads_what_the_encoder_writes() {
        let mut writer = Writer::with_room(0);
        writer.header();
        writer.text(TAG_IDENT, 1, &"a");
        writer.punct(7, b'+', 1);
        writer.open(TAG_OPEN, 0, 4);
        writer.text(TAG_LITERAL, 10, &"2");
        writer.close();
        writer.put_u32(COUNT_OFFSET, 5);
        assert_eq!(decode(&writer.finish()).as_deref(), Ok("a@1 +~@7 (2@10)@4"));
    }

    #[test]
    fn decoder_rejects_malformed_buffers() {
        let mut header = records(&[]);
        let bad_version = {
            let mut b = header.clone();
            b[4] = 2;
            b
        };
        let no_count = header[..11].to_vec();
        header.push(0);
        let bad_magic = {
            let mut b = records(&[]);
            b[3] = b'2';
            b
        };
        let cases: &[(&[u8], &str)] = &[
            (b"", "record 0 (byte 0): bad magic"),
            (&bad_magic, "bad magic"),
            (b"UTF1", "truncated"),
            (&no_count, "truncated"),
            (&bad_version, "unsupported version 2"),
            (&header, "bytes after the last record"),
            (&buffer(1, &[]), "truncated"),
            (
                &buffer(u32::MAX, &[ident(0, "a")]),
                "record 1 (byte 22): truncated",
            ),
            (&records(&[ident(0, "a")])[..20], "truncated"),
            (
                &buffer(2, &[ident(0, "a"), ident(0, "b")])[..23],
                "truncated",
            ),
            (
                &buffer(1, &[vec![TAG_PUNCT, 0, 0, 0, 0, b'+']]),
                "truncated",
            ),
            (&buffer(1, &[vec![TAG_REF, 0, 0, 0]]), "truncated"),
            (&buffer(1, &[open(0, 0, 0, 0)[..13].to_vec()]), "truncated"),
            (&records(&[vec![0]]), "unknown tag 0"),
            (&records(&[vec![TAG_OPAQUE, 0]]), "unknown tag 7"),
            (&records(&[vec![8]]), "unknown tag 8"),
            // Texts.
            (&records(&[text(TAG_IDENT, 0, b"")]), "empty text"),
            (&records(&[text(TAG_LITERAL, 0, b"")]), "empty text"),
            (
                &records(&[text(TAG_IDENT, 0, b"\xff")]),
                "text is not UTF-8",
            ),
            (
                &records(&[ident(0, "1a")]),
                "\"1a\" is not a valid identifier",
            ),
            (&records(&[ident(0, "a-b")]), "not a valid identifier"),
            (&records(&[ident(0, "$x")]), "not a valid identifier"),
            (&records(&[ident(0, "r#")]), "not a valid identifier"),
            (&records(&[ident(0, "r#self")]), "not a valid identifier"),
            (&records(&[ident(0, "r#_")]), "not a valid identifier"),
            (&records(&[ident(0, "r#$crate")]), "not a valid identifier"),
            (
                &records(&[text(TAG_LITERAL, 0, b"x")]),
                "\"x\" is not a literal",
            ),
            // Punctuation.
            (&records(&[punct(0, b'+', 2)]), "unknown spacing 2"),
            (
                &records(&[punct(0, b'a', 0)]),
                "'a' is not a punctuation character",
            ),
            (
                &records(&[punct(0, b'(', 0)]),
                "not a punctuation character",
            ),
            (
                &records(&[punct(0, 0x80, 0)]),
                "not a punctuation character",
            ),
            // Span ids: node 4 does not exist; a leaf has no open or close span.
            (&records(&[ident(13, "a")]), "span id 13 names no span"),
            (&records(&[ident(2, "a")]), "span id 2 names no span"),
            (&records(&[punct(9, b'+', 0)]), "span id 9 names no span"),
            (
                &records(&[ident(SPAN_CALL_SITE_AT | 13, "a")]),
                "span id 13 names no span",
            ),
            (&records(&[ident(u32::MAX, "a")]), "names no span"),
            (
                &records(&[text(TAG_LITERAL, 3, b"1")]),
                "span id 3 names no span",
            ),
            (
                &records(&[open(0, 13, 5, 6), close()]),
                "span id 13 names no span",
            ),
            (
                &records(&[open(0, 4, 2, 6), close()]),
                "span id 2 names no span",
            ),
            (
                &records(&[open(0, 4, 5, 3), close()]),
                "span id 3 names no span",
            ),
            (
                &records(&[open(0, 4, 5, SPAN_CALL_SITE_AT | 3), close()]),
                "span id 3",
            ),
            // Groups.
            (
                &records(&[open(4, 0, 0, 0), close()]),
                "unknown delimiter 4",
            ),
            (
                &records(&[close()]),
                "record 0 (byte 12): close without an open group",
            ),
            (
                &records(&[open(0, 0, 0, 0), close(), close()]),
                "close without an open",
            ),
            (&records(&[open(0, 0, 0, 0)]), "1 groups are not closed"),
            (
                &records(&[open(1, 0, 0, 0), open(0, 0, 0, 0), close()]),
                "1 groups are not",
            ),
            // References: record 3 is a close, 5 lies past the input.
            (&records(&[reference(3)]), "reference 3 to a close"),
            (&records(&[reference(5)]), "reference 5 is out of range"),
            (&records(&[reference(u32::MAX)]), "is out of range"),
        ];
        for (bytes, expected) in cases {
            match decode(bytes) {
                Ok(stream) => panic!("{bytes:?} decoded as {stream:?}, not \"{expected}\""),
                Err(message) => assert!(
                    message.starts_with(INTERNAL_ERROR) && message.contains(expected),
                    "{bytes:?}: {message:?} does not say \"{expected}\""
                ),
            }
        }
    }

    /// The list of opaque groups whose contents the core asks for is checked before any group
    /// is walked (walking one needs the compiler).
    #[test]
    fn requests_for_contents_are_checked() {
        // One level with one group, record 5 of the round, whose contents were walked already.
        let read = GroupAt {
            at: 0,
            index: 0,
            delimiter: 1,
            contents: 0,
            read_body: false,
            inner_attribute: false,
            text_flags: 0,
            peek: NO_PEEK,
        };
        let numbers = Numbers {
            nodes: Vec::new(),
            opaque: vec![(5, 0, 0)],
        };
        let cases: [(&[u8], &str); 5] = [
            (b"", "malformed list"),
            (&[5, 0, 0], "malformed list"),
            (&[5, 0, 0, 0, 5], "malformed list"),
            (&[4, 0, 0, 0], "the contents of record 4, no opaque group"),
            (&[5, 0, 0, 0], "asked twice for record 5"),
        ];
        for (list, expected) in cases {
            let mut input = Input::new();
            input.levels.push(Level {
                first: 0,
                count: 1,
                bytes: Vec::new(),
                groups: vec![read],
            });
            let outcome = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {
                input.read_requested(list, &numbers)
            }));
            let message = match outcome.map_err(|payload| payload.downcast::<String>()) {
                Err(Ok(message)) => *message,
                _ => panic!("{list:?} was accepted"),
            };
            assert!(
                message.starts_with(INTERNAL_ERROR) && message.contains(expected),
                "{list:?}: {message:?} does not say \"{expected}\""
            );
        }
    }

    /// Nesting is bounded by memory, not by the stack of the thread that decodes.
    #[test]
    fn decoder_nests_deep_groups_without_recursion() {
        const DEPTH: usize = 20_000;
        let mut records = Vec::new();
        records.resize(DEPTH, open(0, 0, 0, 0));
        records.resize(2 * DEPTH, close());
        let decoded = std::thread::Builder::new()
            .stack_size(64 * 1024)
            .spawn(move || decode(&self::records(&records)))
            .expect("a thread")
            .join()
            .expect("no stack overflow");
        assert_eq!(decoded.map(|s| s.len()), Ok(2 * DEPTH));
    }

    /// White space as the language defines it (`Pattern_White_Space`).
    const WHITE_SPACE: [char; 11] = [
        '\t', '\n', '\u{b}', '\u{c}', '\r', ' ', '\u{85}', '\u{200e}', '\u{200f}', '\u{2028}',
        '\u{2029}',
    ];

    /// The first character of the first token that the contents of `text`, a brace group's
    /// source text, spell: `#` for a doc comment (an attribute), `None` for no token. A reference
    /// lexer for the shortcut: it skips white space and comments as the compiler's lexer does.
    fn first_token(text: &str) -> Option<char> {
        let mut s = &text[1..text.len() - 1];
        loop {
            let c = s.chars().next()?;
            if WHITE_SPACE.contains(&c) {
                s = &s[c.len_utf8()..];
            } else if let Some(comment) = s.strip_prefix("//") {
                if comment.starts_with('!')
                    || (comment.starts_with('/') && !comment.starts_with("//"))
                {
                    return Some('#');
                }
                s = comment.find('\n').map_or("", |end| &comment[end..]);
            } else if let Some(comment) = s.strip_prefix("/*") {
                // `/**/` and `/***` open plain comments.
                let outer = comment.starts_with('*')
                    && !comment.starts_with("**")
                    && !comment.starts_with("*/");
                if comment.starts_with('!') || outer {
                    return Some('#');
                }
                let (mut depth, mut rest) = (1, comment);
                while depth > 0 {
                    if let Some(r) = rest.strip_prefix("/*") {
                        (depth, rest) = (depth + 1, r);
                    } else if let Some(r) = rest.strip_prefix("*/") {
                        (depth, rest) = (depth - 1, r);
                    } else {
                        let c = rest.chars().next().expect("a closed comment");
                        rest = &rest[c.len_utf8()..];
                    }
                }
                s = rest;
            } else {
                return Some(c);
            }
        }
    }

    #[test]
    fn reference_lexer_finds_the_first_token() {
        let cases = [
            ("{}", None),
            ("{ \r\n\t}", None),
            ("{ x }", Some('x')),
            ("{\u{2028}#![a]}", Some('#')),
            ("{// c\n//! d\n}", Some('#')),
            ("{//// c\nx}", Some('x')),
            ("{/// c\n}", Some('#')),
            ("{/**/ /***/ /* a /* b */ c */ $x}", Some('$')),
            ("{/** d */}", Some('#')),
            ("{/*! d */}", Some('#')),
        ];
        for (text, first) in cases {
            assert_eq!(first_token(text), first, "{text:?}");
        }
    }

    /// The shortcut against the tokens, over generated body prefixes: whenever it says that the
    /// contents do not open with `#!`, the tokens open with a token that is neither `#` (an inner
    /// attribute, or an attribute whose `cfg` may remove what follows) nor `$` (a substitution,
    /// which may be anything); and it says so for every body that opens, after ASCII white space,
    /// with a token of one of those ASCII characters.
    #[test]
    fn source_text_shortcut_agrees_with_the_tokens() {
        let mut pieces: Vec<String> = WHITE_SPACE.iter().map(|c| c.to_string()).collect();
        for comment in [
            "// c\n",
            "// c\r\n",
            "//! c\n",
            "/// c\n",
            "//// c\n",
            "/**/",
            "/***/",
            "/* c */",
            "/*! c */",
            "/** c */",
            "/* nested /* */ */",
            "/*/ c */",
        ] {
            pieces.push(comment.to_string());
        }
        let heads = [
            "",
            "#![allow(unused)] x",
            "# ! [a]",
            "#\r![a]",
            "#/**/!",
            "#[a] x",
            "$x",
            "$crate::f()",
            "r#\"#!\"#",
            "r\"x\"",
            "br#\"x\"#",
            "r#x",
            "'a: loop {}",
            "'#'",
            "\"#!\"",
            "x",
            "!",
            "1",
            "(#![a])",
            "{}",
            "é",
            "/ 2",
        ];
        let mut prefixes = vec![String::new()];
        for a in &pieces {
            prefixes.push(a.clone());
            for b in &pieces {
                prefixes.push(format!("{a}{b}"));
            }
        }
        let mut shown = 0;
        for prefix in &prefixes {
            for head in heads {
                let text = format!("{{{prefix}{head}}}");
                let says = text_shows_no_inner_attribute(&text);
                let first = first_token(&text);
                if says {
                    shown += 1;
                    assert!(
                        !matches!(first, Some('#' | '$')),
                        "{text:?} opens with {first:?}, yet the source text shows no `#!`"
                    );
                }
                let plain_start = prefix.bytes().all(|b| b.is_ascii_whitespace() || b == 0x0b);
                let plain_head = match head.bytes().next() {
                    Some(b) => b.is_ascii() && !matches!(b, b'#' | b'$' | b'/'),
                    None => true,
                };
                assert!(
                    says || !(plain_start && plain_head),
                    "{text:?} opens with {first:?}: the source text shows it"
                );
            }
        }
        assert!(shown > 100);
    }

    /// A text shows no `Self` and no macro call only when it spells no `Self`, no `!` and no
    /// substitution; a comment or a literal that holds one only costs a call.
    #[test]
    fn source_text_shows_no_self_or_macro_call() {
        for (text, shows) in [
            ("{ a + b.c(1) }", true),
            ("{ S::X }", true),
            ("{ Self::X }", false),
            ("{ <Self>::X }", false),
            ("{ SelfRef(1) }", false),
            ("{ m!() }", false),
            ("{ m ! () }", false),
            ("{ a != b }", false),
            ("{ $x }", false),
            ("{ $crate::f() }", false),
            ("{ /* Self */ 1 }", false),
            ("{ \"!\" }", false),
        ] {
            assert_eq!(text_shows_no_self_or_macro(text), shows, "{text:?}");
        }
    }

    #[test]
    fn source_text_shortcut_needs_a_brace_group() {
        for (text, shows) in [
            ("", false),
            ("{", false),
            ("}", false),
            ("{}", true),
            ("{x", false),
            ("x}", false),
            ("(x)", false),
            ("{x}", true),
            ("{ x }", true),
        ] {
            assert_eq!(text_shows_no_inner_attribute(text), shows, "{text:?}");
        }
    }
}
