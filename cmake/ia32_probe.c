/* Whether this machine runs the i386 configuration's programs natively
 * (cmake/toolchain-i386.cmake): a 32-bit program that gives itself a local
 * descriptor table entry, loads it into %fs and reads through it, as the PE
 * loader does for a Windows thread block. Exit status 0 when all of it works. */
#include <asm/ldt.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static unsigned block[16];

int main(void) {
    struct user_desc desc;
    unsigned seen = 0;
    memset(&desc, 0, sizeof desc);
    desc.entry_number = 0;
    desc.base_addr = (unsigned)(unsigned long)block;
    desc.limit = sizeof block - 1;
    desc.seg_32bit = 1;
    desc.useable = 1;
    if (syscall(SYS_modify_ldt, 1, &desc, sizeof desc) != 0) return 1;
    block[6] = 0x51ab1e;
    __asm__ volatile("movw %w0, %%fs" : : "r"((desc.entry_number << 3) | 7u));
    __asm__ volatile("movl %%fs:0x18, %0" : "=r"(seen));
    return seen == 0x51ab1e ? 0 : 2;
}
