# The chord model (made by tools/chord-model/) is placed among the resources as ChordModel.mlmodelc.
set(KIV_CHORD_MODEL_SOURCE ${PROJECT_SOURCE_DIR}/resources/ChordModel)
set(KIV_CHORD_MODEL_TARGET ${KIV_RESOURCES_BUILD_DIR}/ChordModel.mlmodelc)
set(chord_model_inputs ${KIV_CHORD_MODEL_SOURCE}/model.json ${KIV_CHORD_MODEL_SOURCE}/group1-shard1of1.bin)
set(chord_model_outputs ${KIV_CHORD_MODEL_TARGET}/model.json ${KIV_CHORD_MODEL_TARGET}/group1-shard1of1.bin)
add_custom_command(OUTPUT ${chord_model_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_CHORD_MODEL_TARGET}
  COMMAND ${CMAKE_COMMAND} -E copy ${chord_model_inputs} ${KIV_CHORD_MODEL_TARGET}/
  DEPENDS ${chord_model_inputs}
  COMMENT "Placing the chord model among the resources")
add_custom_target(kiv_chord_model ALL DEPENDS ${chord_model_outputs})
