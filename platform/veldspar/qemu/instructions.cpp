/*
 * Decodes x86-64 instruction bytes just far enough to tell calls, returns, atomics, stack use and
 * the direction of memory accesses. decode fills a Decoded_s, the predicates after it test opcode
 * and ModRM fields, and classifyInstruction stores their answers in the instruction's record.
 * roleOf then reduces the record to one role; it also reads inScope, which classifyInstruction
 * does not set. isFence decodes afresh, while relativeBranch matches the raw bytes.
 */
#include "instructions.h"

namespace {

struct Decoded_s {
    bool lock = false;
    bool segment = false;  // %fs or %gs
    bool rexB = false;
    bool twoByte = false;
    uint8_t opcode = 0;
    bool hasModrm = false;
    uint8_t modrm = 0;
    bool hasSib = false;
    uint8_t sib = 0;
};

// One-byte opcodes followed by a ModRM byte.
bool oneByteHasModrm(uint8_t op) {
    // The ALU opcodes come in blocks of eight whose first four forms take a ModRM byte: 0x01 (add
    // r/m, r) has one, 0x05 (add eax, imm32) does not.
    if (op < 0x40) return (op & 7) < 4;
    if (op >= 0x80 && op <= 0x8f) return true;
    if (op >= 0xd0 && op <= 0xd3) return true;
    if (op >= 0xd8 && op <= 0xdf) return true;
    switch (op) {
        case 0x62:
        case 0x63:
        case 0x69:
        case 0x6b:
        case 0xc0:
        case 0xc1:
        case 0xc6:
        case 0xc7:
        case 0xf6:
        case 0xf7:
        case 0xfe:
        case 0xff:
            return true;
        default:
            return false;
    }
}

// Two-byte (0x0f) opcodes without one: jumps, bswap and a few system ones.
bool twoByteHasModrm(uint8_t op) {
    if (op >= 0x80 && op <= 0x8f) return false;
    if (op >= 0xc8 && op <= 0xcf) return false;
    switch (op) {
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0b:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x33:
        case 0x34:
        case 0x35:
        case 0x37:
        case 0x77:
        case 0xa0:
        case 0xa1:
        case 0xa2:
        case 0xa8:
        case 0xa9:
        case 0xaa:
            return false;
        default:
            return true;
    }
}

bool decode(const uint8_t* bytes, size_t size, Decoded_s& d) {
    size_t i = 0;
    // Legacy prefixes may come in any order and number; lock and the two segment overrides are
    // noted, the rest skipped.
    for (; i < size; ++i) {
        uint8_t b = bytes[i];
        if (b == 0xf0)
            d.lock = true;
        else if (b == 0x64 || b == 0x65)
            d.segment = true;
        else if (b != 0xf2 && b != 0xf3 && b != 0x2e && b != 0x36 && b != 0x3e && b != 0x26 && b != 0x66 &&
                 b != 0x67)
            break;
    }
    // A REX prefix comes right before the opcode. Only its B bit is kept, as it decides whether
    // base register 4 is rsp or r12: 0x48 leaves it clear, 0x49 sets it.
    if (i < size && (bytes[i] & 0xf0) == 0x40) d.rexB = (bytes[i++] & 1) != 0;
    if (i >= size) return false;
    d.opcode = bytes[i++];
    // VEX and EVEX encodings: vector instructions, none of them atomic.
    if (d.opcode == 0xc4 || d.opcode == 0xc5 || d.opcode == 0x62) return false;
    if (d.opcode == 0x0f) {
        if (i >= size) return false;
        d.twoByte = true;
        d.opcode = bytes[i++];
        if (d.opcode == 0x38 || d.opcode == 0x3a) {
            // The third opcode byte is skipped, not kept. The opcode stays 0x38 or 0x3a, which
            // none of the two-byte lists below holds, so these instructions end up as `either`.
            if (++i > size) return false;
            d.hasModrm = true;
        } else {
            d.hasModrm = twoByteHasModrm(d.opcode);
        }
    } else {
        d.hasModrm = oneByteHasModrm(d.opcode);
    }
    if (d.hasModrm) {
        if (i >= size) return false;
        d.modrm = bytes[i++];
        // Outside register mode, an r/m of 4 means a SIB byte follows. In 48 89 44 24 08 (mov
        // [rsp+8], rax) the ModRM 0x44 has mod 1 and r/m 4, so 0x24 is the SIB.
        d.hasSib = (d.modrm >> 6) != 3 && (d.modrm & 7) == 4 && i < size;
        if (d.hasSib) d.sib = bytes[i];
    }
    return true;
}

// Mod 3 names a register, so there is no memory operand.
bool memoryOperand(const Decoded_s& d) { return d.hasModrm && (d.modrm >> 6) != 3; }
uint8_t modrmReg(const Decoded_s& d) { return (d.modrm >> 3) & 7; }

bool stackOperation(const Decoded_s& d) {
    if (d.twoByte) return false;
    uint8_t op = d.opcode;
    if (op >= 0x50 && op <= 0x5f) return true;
    if (op == 0x68 || op == 0x6a || op == 0x9c || op == 0x9d || op == 0xc8 || op == 0xc9) return true;
    // 0xff is shared by several instructions told apart by the reg field; 6 is push.
    return op == 0xff && modrmReg(d) == 6;
}

uint8_t opcodeGroup(const Decoded_s& d) { return d.opcode >> 3; }

bool readModifyWrite(const Decoded_s& d) {
    uint8_t op = d.opcode;
    uint8_t reg = modrmReg(d);
    // The bit operations that set, reset or complement, and the double shifts. Plain bt (0xba with
    // reg 4) only reads, hence the test for 5 and up.
    if (d.twoByte)
        return op == 0xab || op == 0xb3 || op == 0xbb || (op == 0xba && reg >= 5) || op == 0xa4 ||
               op == 0xa5 || op == 0xac || op == 0xad;
    // Forms 0 and 1 write their result to the r/m operand, except in group 7, which is cmp: 0x01
    // >> 3 is 0 (add), 0x39 >> 3 is 7.
    if (op < 0x40) return (op & 7) <= 1 && opcodeGroup(d) != 7;
    if (op == 0x80 || op == 0x81 || op == 0x83) return reg != 7;
    if (op == 0xc0 || op == 0xc1 || (op >= 0xd0 && op <= 0xd3)) return true;
    // Reg 2 and 3 are not and neg, which write back; test, mul and div under the same opcodes do
    // not.
    if (op == 0xf6 || op == 0xf7) return reg == 2 || reg == 3;
    return (op == 0xfe || op == 0xff) && reg <= 1;
}

// mov to memory, the vector stores (movups, movaps, movdqa/movdqu, the
// non-temporal ones).
bool plainStore(const Decoded_s& d) {
    uint8_t op = d.opcode;
    // After 0x0f, 0xc3 is the store movnti; as a one-byte opcode it is ret, so the two maps must
    // be kept apart.
    if (d.twoByte) return op == 0x11 || op == 0x29 || op == 0x2b || op == 0x7f || op == 0xe7 || op == 0xc3;
    return op == 0x88 || op == 0x89 || ((op == 0xc6 || op == 0xc7) && modrmReg(d) == 0);
}

// mov, movzx, movsx and movsxd from memory, the vector loads, an ALU
// operation into a register, cmp and test.
bool plainLoad(const Decoded_s& d) {
    uint8_t op = d.opcode;
    uint8_t reg = modrmReg(d);
    if (d.twoByte)
        return op == 0xb6 || op == 0xb7 || op == 0xbe || op == 0xbf || op == 0x10 || op == 0x28 || op == 0x6f;
    if (op < 0x40) return (op & 7) == 2 || (op & 7) == 3 || op == 0x38 || op == 0x39;
    if (op == 0x80 || op == 0x81 || op == 0x83) return reg == 7;
    if (op == 0xf6 || op == 0xf7) return reg <= 1;
    return op == 0x8a || op == 0x8b || op == 0x63 || op == 0x84 || op == 0x85;
}

Accesses accessesOf(const Decoded_s& d) {
    // `either` makes isStore in memory_callback.cpp ask QEMU for the direction. It also covers
    // what the lists leave out, such as cmpxchg without a lock prefix (0x0f 0xb1).
    if (!memoryOperand(d) || d.lock) return Accesses::either;
    if (readModifyWrite(d) || plainStore(d)) return Accesses::stores;
    return plainLoad(d) ? Accesses::loads : Accesses::either;
}

// Base 4 in the SIB means rsp only without REX.B: SIB 0x24 after 0x48 is rsp, after 0x49 it is
// r12.
bool rspBased(const Decoded_s& d) { return memoryOperand(d) && d.hasSib && (d.sib & 7) == 4 && !d.rexB; }

}  // namespace

void classifyInstruction(const uint8_t* bytes, size_t size, GuestInstruction_s& instruction) {
    Decoded_s d;
    // On failure, as for VEX and EVEX encodings, the record is left untouched, so its fields must
    // hold usable values before the call.
    if (!decode(bytes, size, d)) return;
    bool oneByte = !d.twoByte;
    // xchg with memory locks the bus without a prefix; between registers it touches no memory.
    instruction.atomic = d.lock || (oneByte && (d.opcode == 0x86 || d.opcode == 0x87) && memoryOperand(d));
    instruction.call = oneByte && (d.opcode == 0xe8 || d.opcode == 0x9a ||
                                   (d.opcode == 0xff && (modrmReg(d) == 2 || modrmReg(d) == 3)));
    instruction.ret =
        oneByte && (d.opcode == 0xc3 || d.opcode == 0xc2 || d.opcode == 0xca || d.opcode == 0xcb);
    instruction.ownStack = instruction.call || stackOperation(d) || rspBased(d);
    instruction.threadLocal = d.segment;
    instruction.accesses = accessesOf(d);
    // These reach memory through implied registers, with no ModRM operand for memoryOperand to
    // see; so does xlat (0xd7).
    bool stringOperation = oneByte && d.opcode >= 0xa4 && d.opcode <= 0xaf;
    instruction.touchesMemory = memoryOperand(d) || stackOperation(d) || instruction.call ||
                                instruction.ret || stringOperation || (oneByte && d.opcode == 0xd7);
}

// The order matters. Calls also have ownStack set, and the shadow call stack needs them even out
// of scope; atomics too are kept out of scope, since in-scope code may touch the same addresses.
Role roleOf(const GuestInstruction_s& instruction) {
    if (instruction.call || instruction.ret) return Role::callOrReturn;
    if (instruction.atomic) return Role::atomic;
    if (!instruction.inScope || instruction.threadLocal) return Role::ignored;
    return instruction.ownStack ? Role::meetOnly : Role::deliverable;
}

bool relativeBranch(const uint8_t* bytes, size_t size, uint64_t address, uint64_t& target) {
    // The offset is a signed byte counted from the next instruction: eb fe at 0x1000 gives 0x1000
    // + 2 - 2, a jump to itself. Requiring the exact size turns away prefixed forms.
    if (size == 2 && ((bytes[0] >= 0x70 && bytes[0] <= 0x7f) || bytes[0] == 0xeb)) {
        target = address + size + static_cast<int8_t>(bytes[1]);
        return true;
    }
    int32_t displacement = 0;
    if (size == 5 && bytes[0] == 0xe9) {
        __builtin_memcpy(&displacement, bytes + 1, 4);
    } else if (size == 6 && bytes[0] == 0x0f && bytes[1] >= 0x80 && bytes[1] <= 0x8f) {
        __builtin_memcpy(&displacement, bytes + 2, 4);
    } else {
        return false;
    }
    // The signed displacement is sign-extended before the unsigned addition, so backward jumps
    // work: a 5-byte jmp at 0x2000 with -0x20 goes to 0x1fe5.
    target = address + size + displacement;
    return true;
}

bool isFence(const uint8_t* bytes, size_t size) {
    Decoded_s d;
    if (!decode(bytes, size, d) || !d.twoByte || d.opcode != 0xae || !d.hasModrm) return false;
    // The same opcode with a memory operand is not a fence. 0f ae f0 has mod 3 and reg 6, which is
    // mfence; 5 is lfence and 7 sfence.
    return (d.modrm >> 6) == 3 && modrmReg(d) >= 5;
}
