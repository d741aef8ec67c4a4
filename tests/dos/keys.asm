; KEYS.COM k1k2...: puts each character of its command tail (blanks skipped)
; into the BIOS keyboard buffer through INT 16h function 05h, so that the
; program run next reads them as typed keys. The buffer holds 15 keys.
        org 100h
        mov si, 81h
        mov bl, [80h]           ; length of the command tail
        xor bh, bh
next:   test bx, bx
        jz done
        lodsb
        dec bx
        cmp al, ' '
        je next
        cmp al, 0Dh
        je done
        mov cl, al              ; the character; the scan code is not needed
        xor ch, ch
        mov ah, 05h
        int 16h
        jmp next
done:   mov ax, 4C00h
        int 21h
