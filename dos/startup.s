# Entry of the DOS program (tiny model). DOS enters with CS = SS = the image
# segment (the header asks for CS:IP = 0:0, SS:SP = 0:FFFE) and DS = ES = the
# PSP. Everything after this runs with CS = DS = ES = SS.
    .code16
    .section .startup, "ax", @progbits
    .globl _start
_start:
    # The compiled code needs a 386: on an 8086 FLAGS bits 12-15 stay set, on
    # a 286 in real mode they stay clear. The flags are put back afterwards.
    pushf
    pushf
    popw %ax
    andw $0x0FFF, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je .Lnot386
    orw $0xF000, %ax
    pushw %ax
    popf
    pushf
    popw %ax
    testw $0xF000, %ax
    jz .Lnot386
    popf

    movw %ds, %dx                 # the PSP segment, handed to the C++ entry
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $0xFFFC, %esp            # the C++ code addresses the stack through ESP
    sti
    cld
    # DOS does not clear the memory beyond the image: zero the bss.
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    # The compiled code returns with a 32-bit ret, so call it with 32-bit
    # calls; it takes its first arguments in EAX, EDX, ECX (-mregparm=3).
    movzwl %dx, %eax
    calll TroxuDosStart           # (psp) -> argv, argv[0] from the environment
    movl %eax, %edx
    movl $1, %eax
    calll _Z4mainiPPc             # main(1, argv): freestanding C++ mangles it
    calll _Z8HostExiti            # HostExit(status): cleanups, then the end

.Lnot386:
    movw %cs, %ax
    movw %ax, %ds
    movw $.Lnot386Text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
.Lnot386Text:
    .ascii "This program needs a 386 or later.\r\n$"
