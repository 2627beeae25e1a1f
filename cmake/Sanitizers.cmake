# With OLVEX_SANITIZE every target is built with ASan and UBSan, and any
# UBSan finding aborts the test that hit it.
if(OLVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
