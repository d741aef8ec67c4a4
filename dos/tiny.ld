/* Tiny model: code, data, bss and stack in one 64 KiB segment, image at
   offset 0 (the startup code first), as a flat binary behind the MZ header. */
ENTRY(_start)

SECTIONS
{
    . = 0;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
    }
    .data : {
        *(.data .data.*)
    }
    /* Static constructors would never run: there is no code to call them. */
    .init_array : {
        *(.init_array .init_array.* .ctors .ctors.*)
    }
    __image_end = .;
    .bss (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .comment .note .note.* .gnu.hash .dynsym .dynstr)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors cannot run in the DOS program")
/* The heap (host/dos) and the stack share what is left of the segment. */
ASSERT(__bss_end <= 0xC000, "the DOS program's image and bss leave too little room for heap and stack")
