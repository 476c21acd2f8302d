# What the Debian package holds beside the programs, where a Debian user looks
# for it: the manual pages, the copyright and changelog, the README, and the
# editor files. Manual pages and documents are compressed as Debian's policy
# asks (gzip -9, without a name or time stamp).
find_program(VELMORA_GZIP gzip REQUIRED)
set(debian_out ${CMAKE_BINARY_DIR}/debian)
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

# velmora_debian_gzip(SOURCE NAME): NAME.gz in the build's debian/ folder,
# made from SOURCE (with the project's version put in); its path in ${NAME}_gz.
function(velmora_debian_gzip source name)
  configure_file(${source} ${debian_out}/${name} @ONLY)
  add_custom_command(OUTPUT ${debian_out}/${name}.gz
                     COMMAND ${VELMORA_GZIP} -9nkf ${debian_out}/${name}
                     DEPENDS ${debian_out}/${name} VERBATIM)
  set(${name}_gz ${debian_out}/${name}.gz PARENT_SCOPE)
endfunction()

velmora_debian_gzip(${debian_dir}/velmora.6 velmora.6)
velmora_debian_gzip(${debian_dir}/velmora-check.1 velmora-check.1)
velmora_debian_gzip(${debian_dir}/changelog changelog.Debian)
velmora_debian_gzip(${PROJECT_SOURCE_DIR}/README.md README.md)
add_custom_target(debian_documents ALL
                  DEPENDS ${velmora.6_gz} ${velmora-check.1_gz} ${changelog.Debian_gz} ${README.md_gz})

install(FILES ${velmora.6_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${velmora-check.1_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_dir}/copyright ${changelog.Debian_gz} ${README.md_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Kate reads highlighting from here by itself; the Neovim setup changes how
# Neovim opens every scenario.txt, so it waits to be copied or sourced; the
# VS Code extension is there once `npm run package` has made it (the test
# command does that before packaging).
install(FILES ${PROJECT_SOURCE_DIR}/editors/kate/velmora.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/org.kde.syntax-highlighting/syntax)
install(FILES ${PROJECT_SOURCE_DIR}/editors/neovim/velmora.lua
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/velmora/editors/neovim)
install(FILES ${PROJECT_SOURCE_DIR}/editors/vscode/velmora.vsix
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/velmora OPTIONAL)
# The reasons for the two findings of lintian that hold for this package.
install(FILES ${debian_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME velmora)
