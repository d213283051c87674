//! What the integration tests that compare rewritten items with plain ones share.

/// Module `$name` with the items twice: `plain`, and `rewritten` under the attribute.
macro_rules! twice {
    ($name:ident { $($items:tt)* }) => {
        mod $name {
            pub mod plain {
                $($items)*
            }
            #[::unsafe_target_feature::unsafe_target_feature("sse2")]
            pub mod rewritten {
                $($items)*
            }
        }
    };
}
