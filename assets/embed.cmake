# kestrune_embed(<target> <symbol> <file>)
# Puts the bytes of <file> into <target> as read-only data, reached from C++ as
#   extern "C" const unsigned char <symbol>_data[];
#   extern "C" const std::size_t <symbol>_size;
# The assembler copies the file itself (.incbin), so no hex dump tool is needed
# and a changed file rebuilds only its one object. A missing file embeds
# nothing (size 0) with a warning, so configuring never fails for it.
set(KESTRUNE_EMBED_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/embed.cpp.in)

function(kestrune_embed target symbol file)
    if(NOT EXISTS ${file})
        message(WARNING "kestrune_embed: ${file} is missing (scripts/install-deps fetches third-party files); ${symbol} will be empty")
        set(file ${CMAKE_CURRENT_BINARY_DIR}/embed_empty)
        file(WRITE ${file} "")
    endif()
    set(EMBED_SYMBOL ${symbol})
    set(EMBED_FILE ${file})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
    configure_file(${KESTRUNE_EMBED_TEMPLATE} ${out} @ONLY)
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
    target_sources(${target} PRIVATE ${out})
endfunction()
