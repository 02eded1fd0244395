# The application context (app/src/context) serves the page's embedded files, built in ui/.
target_link_libraries(tarnwick_app PUBLIC tarnwick_ui_assets)
