#pragma once

// The page's files, built into the program (see assets/): the bridge serves
// everything the page loads.
namespace web_assets {
extern const char kIndexHtml[];
extern const char kAppJs[];
extern const char kStyleCss[];
}  // namespace web_assets
