/* The stand-in vDSO (standin.c): one loadable segment whose file offsets are its addresses, as
 * in the kernel's own vDSO: the C libraries and the Go runtime find its parts by either. */
PHDRS {
    text PT_LOAD FILEHDR PHDRS FLAGS(5);
    dynamic PT_DYNAMIC FLAGS(4);
    stack PT_GNU_STACK FLAGS(6);
}
SECTIONS {
    . = SIZEOF_HEADERS;
    .hash : { *(.hash) } :text
    .gnu.hash : { *(.gnu.hash) } :text
    .dynsym : { *(.dynsym) } :text
    .dynstr : { *(.dynstr) } :text
    .gnu.version : { *(.gnu.version) } :text
    .gnu.version_d : { *(.gnu.version_d) } :text
    .gnu.version_r : { *(.gnu.version_r) } :text
    .dynamic : { *(.dynamic) } :text :dynamic
    .rodata : { *(.rodata .rodata.*) } :text
    . = ALIGN(16);
    .text : { *(.text .text.*) } :text
    . = ALIGN(4096);
    .jks_data : { *(.jks_data) } :text
    /DISCARD/ : { *(.data .data.* .bss .bss.* .got .got.* .plt .plt.* .eh_frame .eh_frame_hdr .note.* .comment) }
}
