# Writes dravix.mjs: the prelude, the classic dravix.js and the default export (module_prelude.mjs says
# why). cmake -DPRELUDE=... -DCLASSIC=... -DOUTPUT=... -P make_module.cmake
file(READ ${PRELUDE} prelude)
file(READ ${CLASSIC} classic)
file(WRITE ${OUTPUT} "${prelude}${classic}\nexport default createDravix;\n")
