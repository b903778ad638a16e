/* One contiguous image at the applet address: the vector table, the mailbox
 * at +0x40, then code and constant data. The image is loaded whole, so
 * initialised data needs no copying; zero-initialised data would need
 * clearing on every run and is not allowed. The stack (vector word 0, at
 * 0x20001400) grows down towards the image. */
ENTRY(applet_main)

MEMORY
{
    APPLET (rwx) : ORIGIN = 0x20000800, LENGTH = 0xC00
}

SECTIONS
{
    .image :
    {
        KEEP(*(.vectors))
        . = 0x40;
        KEEP(*(.mailbox))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        image_end = .;
    } > APPLET

    .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > APPLET

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.bss) == 0, "applets keep no zero-initialised data")
ASSERT(applet_mailbox == 0x20000840, "the mailbox must sit at the applet address + 0x40")
/* At least 512 bytes of stack between the image and the stack top. */
ASSERT(image_end + 0x200 <= 0x20001400, "image too large for its stack")
