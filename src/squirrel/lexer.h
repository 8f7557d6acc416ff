// Tokenizer. Characters come from a reader callback (0 ends the input).
// Column counting reproduces the reference's counter: it reports the position
// of the look-ahead character, is reset to 1 after a line feed consumed by the
// main loop, and is not reset by line feeds inside comments or verbatim strings.
#pragma once

#include <string>

#include "squirrel.h"

namespace sq {

enum Token : int {
  TK_EOF = 0,
  // single characters use their own code (1..255)
  TK_IDENTIFIER = 258, TK_STRING_LITERAL, TK_INTEGER, TK_FLOAT,
  TK_EQ, TK_NE, TK_LE, TK_GE, TK_NEWSLOT, TK_SHIFTL, TK_SHIFTR, TK_USHIFTR,
  TK_AND, TK_OR, TK_PLUSPLUS, TK_MINUSMINUS, TK_PLUSEQ, TK_MINUSEQ, TK_MULEQ,
  TK_DIVEQ, TK_MODEQ, TK_DOUBLE_COLON, TK_VARPARAMS, TK_ATTR_OPEN, TK_ATTR_CLOSE,
  // keywords
  TK_WHILE, TK_DO, TK_IF, TK_ELSE, TK_BREAK, TK_CONTINUE, TK_RETURN, TK_NULL,
  TK_FUNCTION, TK_LOCAL, TK_FOR, TK_FOREACH, TK_IN, TK_TYPEOF, TK_DELEGATE,
  TK_DELETE, TK_TRY, TK_CATCH, TK_THROW, TK_CLONE, TK_YIELD, TK_RESUME, TK_SWITCH,
  TK_CASE, TK_DEFAULT, TK_THIS, TK_PARENT, TK_CLASS, TK_EXTENDS, TK_CONSTRUCTOR,
  TK_INSTANCEOF, TK_VARGC, TK_VARGV, TK_TRUE, TK_FALSE, TK_STATIC, TK_ENUM, TK_CONST,
};

struct CompileError {
  std::string message;
};

class Lexer {
 public:
  Lexer(SQLEXREADFUNC read, SQUserPointer up);
  int next();
  [[noreturn]] void error(const std::string& msg);
  static std::string tokenText(int tok);

  int token = 0;
  std::string text;  // identifier or string literal
  SQInteger intValue = 0;
  SQFloat floatValue = 0;
  SQInteger line = 1;
  SQInteger column = 0;
  bool newlineBefore = false;  // a line feed preceded the current token

 private:
  void advance();
  int lexToken();
  void blockComment();
  int readNumber();
  int readString(int delim, bool verbatim);
  char readEscape();
  int readIdentifier();

  SQLEXREADFUNC read_;
  SQUserPointer up_;
  int cur_ = 0;
};

}  // namespace sq
