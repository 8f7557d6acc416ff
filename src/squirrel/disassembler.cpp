// Text listing of compiled functions, for inspecting what the compiler emits.
#include <cstdio>
#include <string>

#include "vm.h"

namespace sq {

// The names table is expanded from the same SQ_OPCODES list that defines Op, so entry n holds the
// name of the opcode whose value is n.
const char* opName(Op op) {
  static const char* const names[] = {
#define SQ_OPCODE_NAME(name, doc) #name,
      SQ_OPCODES(SQ_OPCODE_NAME)
#undef SQ_OPCODE_NAME
  };
  return names[size_t(op)];
}

namespace {

// Appends one header line and one line per instruction, then recurses into nested function
// prototypes, so each child's listing follows its parent's whole code.
void listFunction(const FuncProto* p, std::string& out) {
  char line[160];
  std::snprintf(line, sizeof line, "function %s (%d params, %d stack slots)\n",
                p->name.type == OT_STRING ? p->name.str()->c_str() : "(anonymous)", p->nparams, p->maxStack);
  out += line;
  for (size_t i = 0; i < p->code.size(); i++) {
    const Instr& in = p->code[i];
    std::snprintf(line, sizeof line, "  %4zu  line %-4d %-12s a=%-3u b=%-5u c=%d\n", i, p->lineAt(SQInteger(i)),
                  opName(in.op), in.a, in.b, in.c);
    out += line;
  }
  for (const Value& child : p->children) listFunction(child.proto(), out);
}

}  // namespace

std::string disassemble(const FuncProto* p) {
  std::string out;
  listFunction(p, out);
  return out;
}

}  // namespace sq
