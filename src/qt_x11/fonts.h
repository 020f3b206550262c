#pragma once
// The faces of the game's texts: the font names the game asks for mapped to faces that Debian
// has (IPA, then Noto CJK), through Qt's font substitutes.

namespace kv::platform {

void installFontSubstitutes();

} // namespace kv::platform
