/*
 * Turns characters pulled one at a time from a reader callback into tokens. cur_ always holds the
 * next unconsumed character: the constructor primes it, and advance() replaces it and bumps
 * column. next() clears newlineBefore and calls lexToken, which skips blanks and comments and
 * dispatches on cur_. The read* helpers leave a token's payload in text, intValue or floatValue.
 * Every error throws CompileError through error(), and one static keyword table serves both lookup
 * and tokenText.
 */
#include "lexer.h"

#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace sq {

namespace {
// Built once on first call and shared by readIdentifier (spelling to code) and tokenText (code to
// spelling).
const std::unordered_map<std::string, int>& keywords() {
  static const std::unordered_map<std::string, int> k = {
      {"while", TK_WHILE}, {"do", TK_DO}, {"if", TK_IF}, {"else", TK_ELSE},
      {"break", TK_BREAK}, {"continue", TK_CONTINUE}, {"return", TK_RETURN},
      {"null", TK_NULL}, {"function", TK_FUNCTION}, {"local", TK_LOCAL},
      {"for", TK_FOR}, {"foreach", TK_FOREACH}, {"in", TK_IN}, {"typeof", TK_TYPEOF},
      {"delegate", TK_DELEGATE}, {"delete", TK_DELETE}, {"try", TK_TRY},
      {"catch", TK_CATCH}, {"throw", TK_THROW}, {"clone", TK_CLONE},
      {"yield", TK_YIELD}, {"resume", TK_RESUME}, {"switch", TK_SWITCH},
      {"case", TK_CASE}, {"default", TK_DEFAULT}, {"this", TK_THIS},
      {"parent", TK_PARENT}, {"class", TK_CLASS}, {"extends", TK_EXTENDS},
      {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF},
      {"vargc", TK_VARGC}, {"vargv", TK_VARGV}, {"true", TK_TRUE},
      {"false", TK_FALSE}, {"static", TK_STATIC}, {"enum", TK_ENUM}, {"const", TK_CONST}};
  return k;
}

bool isHex(int c) { return std::isxdigit(c) != 0; }
// Assumes c is already a hex digit: 'F' gives 'f' - 'a' + 10 = 15.
int hexValue(int c) { return std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10; }
}  // namespace

Lexer::Lexer(SQLEXREADFUNC read, SQUserPointer up) : read_(read), up_(up) {
  // Primes the look-ahead so the first next() has a character to dispatch on.
  cur_ = int(read_(up_));
  if (cur_ > 0xFF) error("Invalid character");
}

void Lexer::error(const std::string& msg) { throw CompileError{msg}; }

void Lexer::advance() {
  SQInteger c = read_(up_);
  if (c > 0xFF) error("Invalid character");
  cur_ = int(c);
  column++;
}

// Named tokens come first, then a linear keyword scan, then single-character codes 1..255 as
// themselves. TK_WHILE gives "while", ';' gives ";", and TK_EOF (0) gives "?".
std::string Lexer::tokenText(int tok) {
  switch (tok) {
    case TK_IDENTIFIER: return "IDENTIFIER";
    case TK_STRING_LITERAL: return "STRING_LITERAL";
    case TK_INTEGER: return "INTEGER";
    case TK_FLOAT: return "FLOAT";
    default: break;
  }
  for (const auto& [name, t] : keywords()) {
    if (t == tok) return name;
  }
  if (tok > 0 && tok < 256) return std::string(1, char(tok));
  return "?";
}

int Lexer::next() {
  // lexToken sets the flag only when it skips a line feed, so it tells whether one lay between the
  // previous token and this one.
  newlineBefore = false;
  token = lexToken();
  return token;
}

int Lexer::lexToken() {
  for (;;) {
    switch (cur_) {
      // cur_ is not advanced here, so every later call keeps returning TK_EOF.
      case 0: return TK_EOF;
      case '\n':
        line++;
        newlineBefore = true;
        advance();
        // advance() has just bumped column, and this overrides it so the first character of the
        // new line is column 1.
        column = 1;
        continue;
      case ' ': case '\t': case '\r':
        advance();
        continue;
      case '/':
        advance();
        if (cur_ == '*') {
          advance();
          blockComment();
          continue;
        }
        if (cur_ == '/') {
          while (cur_ != '\n' && cur_ != 0) advance();
          continue;
        }
        if (cur_ == '=') { advance(); return TK_DIVEQ; }
        // "/>" closes an attribute block, and "</" below opens one; "a</b" therefore lexes as a,
        // TK_ATTR_OPEN, b.
        if (cur_ == '>') { advance(); return TK_ATTR_CLOSE; }
        return '/';
      case '=':
        advance();
        if (cur_ == '=') { advance(); return TK_EQ; }
        return '=';
      case '<':
        advance();
        if (cur_ == '=') { advance(); return TK_LE; }
        // "<-" is the new-slot operator, so "a<-1" lexes as a, TK_NEWSLOT, 1 and never as a
        // less-than comparison with -1.
        if (cur_ == '-') { advance(); return TK_NEWSLOT; }
        if (cur_ == '<') { advance(); return TK_SHIFTL; }
        if (cur_ == '/') { advance(); return TK_ATTR_OPEN; }
        return '<';
      case '>':
        advance();
        if (cur_ == '=') { advance(); return TK_GE; }
        if (cur_ == '>') {
          advance();
          if (cur_ == '>') { advance(); return TK_USHIFTR; }
          return TK_SHIFTR;
        }
        return '>';
      case '!':
        advance();
        if (cur_ == '=') { advance(); return TK_NE; }
        return '!';
      case '@':
        advance();
        // The '"' must follow '@' directly; readString then runs with cur_ on that quote.
        if (cur_ != '"') error("string expected");
        return readString('"', true);
      case '"':
        return readString('"', false);
      case '\'': {
        // A character constant; readString has already stored its value in intValue, so 'A' yields
        // TK_INTEGER with intValue 65.
        int t = readString('\'', false);
        (void)t;
        return TK_INTEGER;
      }
      case '{': case '}': case '(': case ')': case '[': case ']': case ';':
      case ',': case '?': case '^': case '~': {
        // Copied before advance() overwrites cur_.
        int c = cur_;
        advance();
        return c;
      }
      case '.':
        advance();
        if (cur_ != '.') return '.';
        advance();
        // Two dots not followed by a third are rejected; "..." is the only multi-dot token.
        if (cur_ != '.') error("invalid token '..'");
        advance();
        return TK_VARPARAMS;
      case '&':
        advance();
        if (cur_ == '&') { advance(); return TK_AND; }
        return '&';
      case '|':
        advance();
        if (cur_ == '|') { advance(); return TK_OR; }
        return '|';
      case ':':
        advance();
        if (cur_ == ':') { advance(); return TK_DOUBLE_COLON; }
        return ':';
      case '*':
        advance();
        if (cur_ == '=') { advance(); return TK_MULEQ; }
        return '*';
      case '%':
        advance();
        if (cur_ == '=') { advance(); return TK_MODEQ; }
        return '%';
      case '-':
        advance();
        if (cur_ == '=') { advance(); return TK_MINUSEQ; }
        if (cur_ == '-') { advance(); return TK_MINUSMINUS; }
        return '-';
      case '+':
        advance();
        if (cur_ == '=') { advance(); return TK_PLUSEQ; }
        if (cur_ == '+') { advance(); return TK_PLUSPLUS; }
        return '+';
      default: {
        // The cast keeps <cctype> calls defined. Digits start numbers and letters or '_' start
        // identifiers. Control bytes are errors, and any other byte becomes a token with its own
        // code.
        unsigned char c = static_cast<unsigned char>(cur_);
        if (std::isdigit(c)) return readNumber();
        if (std::isalpha(c) || c == '_') return readIdentifier();
        if (std::iscntrl(c)) error("unexpected character(control)");
        advance();
        return c;
      }
    }
  }
}

void Lexer::blockComment() {
  for (;;) {
    if (cur_ == 0) error("missing \"*/\" in comment");
    if (cur_ == '*') {
      advance();
      if (cur_ == '/') {
        advance();
        return;
      }
      continue;
    }
    if (cur_ == '\n') line++;
    advance();
  }
}

int Lexer::readIdentifier() {
  text.clear();
  while (std::isalnum(static_cast<unsigned char>(cur_)) || cur_ == '_') {
    text.push_back(char(cur_));
    advance();
  }
  auto it = keywords().find(text);
  // Whole-word lookup: "while" gives TK_WHILE, "whiles" gives TK_IDENTIFIER with text "whiles".
  return it == keywords().end() ? TK_IDENTIFIER : it->second;
}

int Lexer::readNumber() {
  enum { kInt, kFloat, kHex, kOctal, kExp } kind = kInt;
  std::string digits;
  int first = cur_;
  // A leading '0' may start hex ("0x1F") or octal ("017"). "08" is neither, so kind stays kInt and
  // the decimal loop reads it as 8.
  if (first == '0') {
    digits.push_back('0');
    advance();
    if (std::toupper(cur_) == 'X') {
      advance();
      kind = kHex;
      while (isHex(cur_)) {
        digits.push_back(char(cur_));
        advance();
      }
      // digits includes the leading '0', so the limit is 8 hex digits: "0xFFFFFFFF" (size 9)
      // passes and fits in 32 bits.
      if (digits.size() > 9) error("too many digits for an Hex number");
    } else if (cur_ >= '0' && cur_ <= '7') {
      kind = kOctal;
      while (cur_ >= '0' && cur_ <= '7') {
        digits.push_back(char(cur_));
        advance();
      }
      // Octal digits followed by 8 or 9 are an error, as in "078".
      if (std::isdigit(cur_)) error("invalid octal number");
    }
  }
  if (kind == kInt) {
    for (;;) {
      if (cur_ == '.') {
        kind = kFloat;
      } else if (cur_ == 'e' || cur_ == 'E') {
        // An exponent needs a '.' earlier: "1.0e5" is a float, "1e5" throws.
        if (kind != kFloat) error("invalid numeric format");
        kind = kExp;
        digits.push_back(char(cur_));
        advance();
        if (cur_ == '+' || cur_ == '-') {
          digits.push_back(char(cur_));
          advance();
        }
        // After 'e' and an optional sign a digit must follow, so "1.0e" and "1.0e+" throw.
        if (!std::isdigit(cur_)) error("exponent expected");
        continue;
      } else if (!std::isdigit(cur_)) {
        break;
      }
      digits.push_back(char(cur_));
      advance();
    }
  }
  switch (kind) {
    case kHex: {
      uint32_t v = 0;
      // Starts at 1 to skip the leading '0': "0x1F" keeps "01F" and gives 1 * 16 + 15 = 31.
      for (size_t i = 1; i < digits.size(); i++) v = v * 16 + uint32_t(hexValue(digits[i]));
      intValue = SQInteger(v);
      return TK_INTEGER;
    }
    case kOctal: {
      uint32_t v = 0;
      // The stored leading '0' adds nothing: "017" gives 0, 1, 15.
      for (char d : digits) v = v * 8 + uint32_t(d - '0');
      intValue = SQInteger(v);
      return TK_INTEGER;
    }
    case kFloat:
    case kExp:
      // The collected text, such as "1.5e-3", is parsed by strtod.
      floatValue = SQFloat(std::strtod(digits.c_str(), nullptr));
      return TK_FLOAT;
    default: {
      uint32_t v = 0;
      for (char d : digits) v = v * 10 + uint32_t(d - '0');
      intValue = SQInteger(v);
      return TK_INTEGER;
    }
  }
}

// Called with cur_ on the backslash and returns with cur_ past the escape.
char Lexer::readEscape() {
  advance();
  int c = cur_;
  switch (c) {
    case 't': advance(); return '\t';
    case 'a': advance(); return '\a';
    case 'b': advance(); return '\b';
    case 'n': advance(); return '\n';
    case 'r': advance(); return '\r';
    case 'v': advance(); return '\v';
    case 'f': advance(); return '\f';
    case '0': advance(); return '\0';
    case '\\': advance(); return '\\';
    case '"': advance(); return '"';
    case '\'': advance(); return '\'';
    case 'x': {
      advance();
      if (!isHex(cur_)) error("hexadecimal number expected");
      unsigned v = 0;
      // One to four hex digits, low byte kept: "\x41" gives 'A', and "\x1234" gives 0x1234 & 0xFF
      // = 0x34.
      for (int n = 0; n < 4 && isHex(cur_); n++) {
        v = v * 16 + unsigned(hexValue(cur_));
        advance();
      }
      return char(v & 0xFF);
    }
    default: error("unrecognised escaper char");
  }
}

// Called with cur_ on the opening delimiter; for '@' strings that is the '"' after '@'.
int Lexer::readString(int delim, bool verbatim) {
  text.clear();
  advance();
  for (;;) {
    while (cur_ != delim) {
      switch (cur_) {
        // error() never returns, so no case falls through.
        case 0: error("unfinished string");
        case '\n':
          // Only verbatim strings may span lines; line is counted, but column is not reset.
          if (!verbatim) error("newline in a constant");
          text.push_back('\n');
          advance();
          line++;
          break;
        case '\\':
          // Verbatim strings keep backslashes literally.
          if (verbatim) {
            text.push_back('\\');
            advance();
          } else {
            text.push_back(readEscape());
          }
          break;
        default:
          text.push_back(char(cur_));
          advance();
      }
    }
    advance();
    // In a verbatim string a doubled quote stands for one quote: @"a""b" gives a"b.
    if (verbatim && cur_ == '"') {
      text.push_back('"');
      advance();
      continue;
    }
    break;
  }
  // A character constant must hold exactly one character after escapes, so '' and 'ab' throw and
  // '\n' is accepted.
  if (delim == '\'') {
    if (text.empty()) error("empty constant");
    if (text.size() > 1) error("constant too long");
    // Goes through signed char, so byte 0xE9 gives -23.
    intValue = SQInteger(static_cast<signed char>(text[0]));
    return TK_INTEGER;
  }
  return TK_STRING_LITERAL;
}

}  // namespace sq
