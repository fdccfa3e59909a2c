# Run by cpack once it has written the package. CPack gives every package
# holding a shared object in a folder of /usr/lib a postinst and a postrm
# that run ldconfig; here that object is the CLAP plug-in, which is no
# library ldconfig indexes. Debian runs ldconfig by trigger anyway (lintian:
# maintscript-calls-ldconfig), and a package with a postrm stays listed by
# dpkg after `apt remove`. So the package is rebuilt without the two, when
# they are CPack's ldconfig calls and nothing else.
set(ldconfig_script "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(tree ${deb} NAME_WE)
  set(tree ${CPACK_PACKAGE_DIRECTORY}/_${tree}_repacked)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "${ldconfig_script}")
        message(FATAL_ERROR "${deb}: its ${script} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
