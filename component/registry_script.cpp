// The registration script parser: tokens, then a recursive descent over the key grammar.
#include "registry_script.h"

#include <optional>

namespace dravix {

namespace {

// Our script is four levels deep; anything far deeper is not one of ours.
constexpr int max_depth = 16;

// The text is a view into the script, not a copy, so the script must outlive its tokens. It stays
// empty for braces, equals signs and the end.
struct Token {
    enum class Kind { open, close, equals, word, quoted, end };
    Kind kind;
    std::string_view text; // the word, or the quoted text with its quotes doubled as written
};

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // Nothing on failure (a character outside printable ASCII, or an unterminated quote).
    std::optional<Token> next() {
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            ++pos_;
        }
        // The position does not move here, so asking again at the end yields the end token again.
        if (pos_ == text_.size()) {
            return Token{Token::Kind::end, {}};
        }
        const char c = text_[pos_];
        if (c == '{' || c == '}' || c == '=') {
            ++pos_;
            return Token{c == '{'   ? Token::Kind::open
                         : c == '}' ? Token::Kind::close
                                    : Token::Kind::equals,
                         {}};
        }
        if (c == '\'') {
            const std::size_t start = ++pos_;
            for (;;) {
                // Line breaks and tabs are not printable here, so quoted text must close on the
                // line where it opens.
                if (pos_ == text_.size() || !is_printable(text_[pos_])) {
                    return std::nullopt;
                }
                if (text_[pos_] == '\'') {
                    // A doubled quote is stepped over as a pair, so its second half cannot end the
                    // text. For 'it''s' the token holds it''s, still doubled; substitute makes it
                    // one quote.
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        pos_ += 2;
                        continue;
                    }
                    const std::string_view quoted = text_.substr(start, pos_ - start);
                    ++pos_;
                    return Token{Token::Kind::quoted, quoted};
                }
                ++pos_;
            }
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_word(text_[pos_])) {
            ++pos_;
        }
        // Spaces, braces, equals signs and quotes were handled above, so an empty word means a
        // character outside printable ASCII. A NUL counts as one, even at the end of the script.
        if (pos_ == start) {
            return std::nullopt;
        }
        return Token{Token::Kind::word, text_.substr(start, pos_ - start)};
    }

  private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // Bytes from 0x80 up are refused whether char is signed or not: they are either negative or
    // above 0x7E.
    static bool is_printable(char c) { return c >= 0x20 && c <= 0x7E; }
    // Percent signs and backslashes count as word characters, so %CLSID% can stand without quotes.
    static bool is_word(char c) {
        return is_printable(c) && c != ' ' && c != '{' && c != '}' && c != '=' && c != '\'';
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Works with one token of lookahead, held in current_. Each parsing method expects it on the first
// token of its construct, and the first false ends the whole parse.
class Parser {
  public:
    Parser(std::string_view text, std::span<const ScriptSubstitution> substitutions)
        : tokens_(text), substitutions_(substitutions) {}

    // Keys are added as they are parsed, so a refused script can leave some behind;
    // parse_registry_script clears them. The null parent is what refuses a val directly under
    // HKCR.
    bool script(std::vector<RegistryKey>& keys) {
        if (!advance() || !is_word("HKCR") || !advance() || current_.kind != Token::Kind::open ||
            !advance()) {
            return false;
        }
        if (!body(keys, nullptr, 1)) {
            return false;
        }
        // body stops on the closing brace; nothing may follow it.
        return advance() && current_.kind == Token::Kind::end;
    }

  private:
    bool advance() {
        std::optional<Token> token = tokens_.next();
        if (!token) {
            return false;
        }
        current_ = *token;
        return true;
    }

    bool is_word(std::string_view word) const {
        return current_.kind == Token::Kind::word && current_.text == word;
    }

    // The items of one brace block, up to its closing brace (left as the current token). Values are
    // allowed only inside a key.
    bool body(std::vector<RegistryKey>& keys, RegistryKey* parent, int depth) {
        // The HKCR block has depth 1 and each nested block adds one, so 16 nested blocks pass and
        // the 17th is refused. This also bounds the recursion of write_key and remove_key over the
        // resulting tree.
        if (depth > max_depth) {
            return false;
        }
        // The end of the script needs no test here: the end token is neither a word nor quoted, so
        // name refuses it and an unclosed block cannot loop forever.
        while (current_.kind != Token::Kind::close) {
            // Only a bare word matches, so a key that is itself called val can be written in
            // quotes. The same holds for the two flags in key_statement.
            if (is_word("val")) {
                if (parent == nullptr || !advance()) {
                    return false;
                }
                RegistryValue value;
                // The order matters, since name leaves the equals sign current for string_data. An
                // empty name is refused because it stands for the default value, which is set
                // after the key name instead.
                if (!name(value.name) || value.name.empty() || !string_data(value.data)) {
                    return false;
                }
                parent->values.push_back(std::move(value));
            } else {
                RegistryKey key;
                if (!key_statement(key, depth)) {
                    return false;
                }
                keys.push_back(std::move(key));
            }
        }
        return true;
    }

    // [flag] name [= s 'text'] [{ ... }], leaving the token after it as the current one.
    bool key_statement(RegistryKey& key, int depth) {
        if (is_word("NoRemove") || is_word("ForceRemove")) {
            key.removal = is_word("NoRemove") ? RegistryKey::Removal::never : RegistryKey::Removal::forced;
            if (!advance()) {
                return false;
            }
        }
        // A key is one path component.
        if (!name(key.name) || key.name.empty() || key.name.find(L'\\') != std::wstring::npos) {
            // The test sees the name after substitution, so a replacement value that contains a
            // backslash is refused as well.
            return false;
        }
        if (current_.kind == Token::Kind::equals) {
            RegistryValue value;
            if (!string_data(value.data)) {
                return false;
            }
            // The value's name was left empty, which makes this the key's default value.
            key.values.push_back(std::move(value));
        }
        if (current_.kind == Token::Kind::open) {
            // The body stops on its closing brace, and the last advance moves past it. The pointer
            // to key stays valid throughout, because the caller moves the key into its vector only
            // after this method returns.
            if (!advance() || !body(key.subkeys, &key, depth + 1) || !advance()) {
                return false;
            }
        }
        return true;
    }

    // A bare word or quoted text, substituted; moves past it.
    bool name(std::wstring& out) {
        if (current_.kind != Token::Kind::word && current_.kind != Token::Kind::quoted) {
            return false;
        }
        // Substitution comes first, because advance overwrites the current token.
        return substitute(current_, out) && advance();
    }

    // = s 'text' with the current token on the equals sign; moves past it.
    bool string_data(std::wstring& out) {
        if (current_.kind != Token::Kind::equals || !advance() || !is_word("s") || !advance() ||
            current_.kind != Token::Kind::quoted) {
            return false;
        }
        // Unlike a name, the data may be empty: '' gives an empty string.
        return substitute(current_, out) && advance();
    }

    // Undoubles quotes of quoted text and replaces every %NAME%.
    bool substitute(const Token& token, std::wstring& out) const {
        out.clear();
        const std::string_view text = token.text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\'' && token.kind == Token::Kind::quoted) {
                // The tokenizer lets quotes into quoted text only in pairs, so the skipped
                // character is always there.
                ++i; // the second quote of a doubled pair
                out.push_back(L'\'');
            } else if (c == '%') {
                const std::size_t end = text.find('%', i + 1);
                if (end == std::string_view::npos) {
                    return false;
                }
                // In a%CLSID%b the signs are at 1 and 7, so five characters from 2 are taken:
                // CLSID. There is no escape for a percent sign: %% looks up an empty name.
                const std::string_view wanted = text.substr(i + 1, end - i - 1);
                const ScriptSubstitution* found = nullptr;
                for (const ScriptSubstitution& substitution : substitutions_) {
                    if (equals_ascii(substitution.name, wanted)) {
                        // The search goes on after a match, so of two substitutions with the same
                        // name the last one wins.
                        found = &substitution;
                    }
                }
                if (found == nullptr) {
                    return false;
                }
                // The value goes in as it is and is not scanned again, so a percent sign or quote
                // in a module path stays literal.
                out.append(found->value);
                i = end;
            } else {
                // Widening by a cast is correct only because the tokenizer admits nothing but
                // ASCII.
                out.push_back(static_cast<wchar_t>(c));
            }
        }
        return true;
    }

    // Compares without converting either string; case counts, so %clsid% does not match CLSID.
    static bool equals_ascii(std::wstring_view wide, std::string_view narrow) {
        if (wide.size() != narrow.size()) {
            return false;
        }
        for (std::size_t i = 0; i < wide.size(); ++i) {
            if (wide[i] != static_cast<wchar_t>(narrow[i])) {
                return false;
            }
        }
        return true;
    }

    Tokenizer tokens_;
    // Not owned: the array and the strings it views must outlive the parser.
    std::span<const ScriptSubstitution> substitutions_;
    // A placeholder until the first advance, which script makes before it looks at the token.
    Token current_{Token::Kind::end, {}};
};

} // namespace

HRESULT parse_registry_script(std::string_view text,
                              std::span<const ScriptSubstitution> substitutions,
                              std::vector<RegistryKey>& keys) {
    keys.clear();
    Parser parser(text, substitutions);
    if (!parser.script(keys)) {
        // Drops whatever was parsed before the refusal, so that the caller cannot apply part of a
        // script.
        keys.clear();
        return script_refused;
    }
    return S_OK;
}

} // namespace dravix
