// Processor architecture codes, as the host's getSystemArch answers them.
export const SYSTEM_ARCH_UNKNOWN = 0;
export const SYSTEM_ARCH_ARM_64 = 1;
export const SYSTEM_ARCH_X86_32 = 2;
export const SYSTEM_ARCH_X86_64 = 3;

const names = {
  [SYSTEM_ARCH_ARM_64]: "SYSTEM_ARCH_ARM_64",
  [SYSTEM_ARCH_X86_32]: "SYSTEM_ARCH_X86_32",
  [SYSTEM_ARCH_X86_64]: "SYSTEM_ARCH_X86_64",
};

// The constant's name for a known architecture code, else null.
export function systemArchToString(code) {
  return names[code] ?? null;
}
