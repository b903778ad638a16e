# The six chips the applets are built for: name, CHIPID_CIDR (version 0, no
# extension flag), flash size, page size, lock-region size, lock-region count,
# SRAM size (bytes), 1 for SAM4S.
set(VERDANE_APPLET_CHIPS
  "sam3s2|0x28AA0760|131072|256|16384|8|32768|0"
  "sam3s4|0x28A00960|262144|256|16384|16|49152|0"
  "sam3s8|0x28AB0A60|524288|256|32768|16|65536|0"
  "sam4s2|0x28AB07E0|131072|512|8192|16|65536|1"
  "sam4s4|0x28AB09E0|262144|512|8192|32|65536|1"
  "sam4s8|0x28AC0AE0|524288|512|8192|64|131072|1"
)
set(VERDANE_APPLET_KINDS lowlevelinit flash)
