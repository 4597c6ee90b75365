# Assembles Game Boy programs with sdcc's sdasgb/sdldgb/makebin at build time,
# so tests and the demo always run the current source.
find_program(SDASGB sdasgb REQUIRED)
find_program(SDLDGB sdldgb REQUIRED)
find_program(MAKEBIN makebin REQUIRED)

# kaveo_add_rom(<name> <source.s> [MAKEBIN <args...>])
# Produces ${KAVEO_ROM_DIR}/<name>.gb and a target rom_<name>.
set(KAVEO_ROM_DIR ${CMAKE_BINARY_DIR}/roms)
function(kaveo_add_rom name source)
  cmake_parse_arguments(ROM "" "" "MAKEBIN" ${ARGN})
  if(NOT ROM_MAKEBIN)
    set(ROM_MAKEBIN -yt 0x00)
  endif()
  set(work ${KAVEO_ROM_DIR}/${name}.work)
  set(out ${KAVEO_ROM_DIR}/${name}.gb)
  get_filename_component(abs ${source} ABSOLUTE)
  string(TOUPPER ${name} title)
  string(SUBSTRING ${title} 0 15 title)
  string(REPLACE "-" "_" title ${title})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${SDASGB} -o ${work}/${name}.rel ${abs}
    COMMAND ${SDLDGB} -i ${work}/${name}.ihx ${work}/${name}.rel
    COMMAND ${MAKEBIN} -Z -yn ${title} ${ROM_MAKEBIN} ${work}/${name}.ihx ${out}
    DEPENDS ${abs}
    COMMENT "Assembling Game Boy program ${name}"
    VERBATIM)
  add_custom_target(rom_${name} ALL DEPENDS ${out})
endfunction()
