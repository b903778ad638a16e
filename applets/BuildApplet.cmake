# Builds one applet image: cmake -DCC=… -DOBJCOPY=… -DSOURCE_DIR=… -DKIND=flash
#   -DCHIP="sam4s4;0x28AB09E0;…" -DOUTPUT=…/applet-flash-sam4s4.bin [-DELF=…] -P BuildApplet.cmake
# The build and the reproducibility check both run this, so that they agree.
# Nothing of the host goes into the image: no paths (-ffile-prefix-map, no
# debug information in a raw binary), no build id, no time stamp.
cmake_minimum_required(VERSION 3.25)

list(GET CHIP 0 name)
list(GET CHIP 1 cidr)
list(GET CHIP 2 flash_size)
list(GET CHIP 3 page_size)
list(GET CHIP 4 region_size)
list(GET CHIP 5 region_count)
list(GET CHIP 6 sram_size)
list(GET CHIP 7 sam4s)
if(sam4s)
  set(cpu cortex-m4)
else()
  set(cpu cortex-m3)
endif()

set(sources ${SOURCE_DIR}/src/lowlevelinit.c)
if(KIND STREQUAL "flash")
  set(sources ${SOURCE_DIR}/src/flash.c ${SOURCE_DIR}/src/eefc.c)
endif()

if(NOT ELF)
  set(ELF ${OUTPUT}.elf)
endif()
set(elf ${ELF})
get_filename_component(out_dir ${OUTPUT} DIRECTORY)
get_filename_component(elf_dir ${elf} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir} ${elf_dir})
execute_process(
  COMMAND ${CC} -mcpu=${cpu} -mthumb -mfloat-abi=soft -std=c11 -Os
    -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns -fno-common -fno-ident
    -ffunction-sections -fdata-sections
    -Wall -Wextra -Wconversion -Werror
    -ffile-prefix-map=${SOURCE_DIR}=applets
    -DCHIP_CIDR=${cidr}u -DFLASH_SIZE=${flash_size}u -DPAGE_SIZE=${page_size}u
    -DREGION_SIZE=${region_size}u -DREGION_COUNT=${region_count}u -DSRAM_SIZE=${sram_size}u -DCHIP_SAM4S=${sam4s}
    -nostdlib -nostartfiles -Wl,--build-id=none -Wl,--gc-sections -Wl,--no-warn-rwx-segments
    -T ${SOURCE_DIR}/applet.ld -o ${elf} ${sources}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compiling the ${KIND} applet for ${name} failed")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary -j .image ${elf} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "extracting the image of ${elf} failed")
endif()
