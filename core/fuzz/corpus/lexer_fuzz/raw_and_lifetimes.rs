fn r#match(r#in: u8) -> u8 { let 変数 = r#in; match 変数 { 0 => 1, _ => 2 } }
struct L<'a, 'b: 'a>(&'a str, &'b str);
fn lt<'r>(_: &'r ()) -> &'static str { "s" }
