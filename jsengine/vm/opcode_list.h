/*
 * Holds the instruction rows that opcode.h expands into enums and the information table, and
 * opcode.cpp into name tables, each by passing its own macro as X. Enums take the number column,
 * but the tables place rows by position, so rows must stay in ascending order without gaps, and a
 * new row needs opcode_count raised with it. Size must equal one plus the operand bytes of the
 * format: jump_if_false is 1 + 4 = 5. The rows call_0 to call_3 must stay consecutive, because
 * opcode_pops derives the argument count from the distance to call_0: call_2 pops 1 + (243 - 241)
 * = 3.
 */
#pragma once

// The one bytecode instruction list. The interpreter, the compiler, the
// disassembler and the bytecode image all expand it; opcode numbers are part
// of the stored bytecode format and never change.
//
// VJS_OPCODES(X): every executable opcode 0-251, one row each:
//   X(number, name, mnemonic, size, pops, pushes, format)
// `name` is the identifier used in code (enum `op_<name>`), `mnemonic` the
// dotted listing name. `size` counts the opcode byte. For the argc16,
// argc16_u16 and implied_argc formats `pops` excludes the N arguments, which
// are popped as well; for the with-scope instructions (114-119) the counts
// describe the fall-through path. Rows 183-248 are short forms; rows from 249
// on are ordinary opcodes added later. Every row from 183 on has its entry in
// the information table at opcode + 14.
//
// VJS_TEMPORARY_OPCODES(X): the fourteen instructions that exist only in
// parser output and share numbers 183-196 with short forms:
//   X(number, name, size, pops, pushes, format)
// Only their size and format are consulted.
//
// Stack orders the compiler and the interpreter must agree on (top on the
// right):
//   call_with_array      f this args -> result (bit 0 of u16: construct, the
//                        middle value is new.target)
//   direct_eval_spread   f args -> result
//   make_regexp          pattern program -> regexp (both constants)
//   define_element       obj key v -> obj key (the key is left unchanged; the
//                        compiler emits `increment` after it)
//   with_scope_put       v obj -> (jump) | v (fall through)
//   dynamic_import_with  specifier options -> promise (import() with options)
//   drop_to_height       x... v -> v: keeps the top and drops what lies
//                        between it and the first `u32` values of the frame's
//                        stack. In parser output, and in final code until the
//                        stack pass, the operand is a label right after a try
//                        handler or iterator was pushed; the pass turns it
//                        into the stack height there.
#define VJS_OPCODES(X) \
  X(0, invalid_opcode, "bad", 1, 0, 0, none)                                           \
  X(1, push_int32, "push.int", 5, 0, 1, i32)                                           \
  X(2, push_constant, "push.const", 5, 0, 1, const32)                                  \
  X(3, make_closure, "make.closure", 5, 0, 1, const32)                                 \
  X(4, push_atom_string, "push.name", 5, 0, 1, atom)                                   \
  X(5, make_private_name, "make.private-symbol", 5, 0, 1, atom)                        \
  X(6, push_undefined, "push.undefined", 1, 0, 1, none)                                \
  X(7, push_null, "push.null", 1, 0, 1, none)                                          \
  X(8, push_this, "push.this", 1, 0, 1, none)                                          \
  X(9, push_false, "push.false", 1, 0, 1, none)                                        \
  X(10, push_true, "push.true", 1, 0, 1, none)                                         \
  X(11, new_object, "make.object", 1, 0, 1, none)                                      \
  X(12, push_special_object, "make.special", 2, 0, 1, u8)                              \
  X(13, make_rest_array, "make.rest", 3, 0, 1, u16)                                    \
  X(14, pop, "stack.drop", 1, 1, 0, none)                                              \
  X(15, pop_second, "stack.drop-under", 1, 2, 1, none)                                 \
  X(16, pop_third, "stack.drop-under2", 1, 3, 2, none)                                 \
  X(17, dup_top, "stack.dup", 1, 1, 2, none)                                           \
  X(18, dup_second, "stack.dup-under", 1, 2, 3, none)                                  \
  X(19, dup_pair, "stack.dup-pair", 1, 2, 4, none)                                     \
  X(20, dup_triple, "stack.dup-triple", 1, 3, 6, none)                                 \
  X(21, insert_top_2, "stack.tuck2", 1, 2, 3, none)                                    \
  X(22, insert_top_3, "stack.tuck3", 1, 3, 4, none)                                    \
  X(23, insert_top_4, "stack.tuck4", 1, 4, 5, none)                                    \
  X(24, swap_under_top, "stack.permute3", 1, 3, 3, none)                               \
  X(25, permute_4, "stack.permute4", 1, 4, 4, none)                                    \
  X(26, permute_5, "stack.permute5", 1, 5, 5, none)                                    \
  X(27, swap_top, "stack.swap", 1, 2, 2, none)                                         \
  X(28, swap_pairs, "stack.swap-pairs", 1, 4, 4, none)                                 \
  X(29, rotate3_left, "stack.rotate3-left", 1, 3, 3, none)                             \
  X(30, rotate3_right, "stack.rotate3-right", 1, 3, 3, none)                           \
  X(31, rotate4_left, "stack.rotate4-left", 1, 4, 4, none)                             \
  X(32, rotate5_left, "stack.rotate5-left", 1, 5, 5, none)                             \
  X(33, construct, "call.construct", 3, 2, 1, argc16)                                  \
  X(34, call_function, "call.function", 3, 1, 1, argc16)                               \
  X(35, tail_call_function, "call.function-tail", 3, 1, 0, argc16)                     \
  X(36, call_with_this, "call.method", 3, 2, 1, argc16)                                \
  X(37, tail_call_with_this, "call.method-tail", 3, 2, 0, argc16)                      \
  X(38, array_from_stack, "make.array", 3, 0, 1, argc16)                               \
  X(39, call_with_array, "call.apply", 3, 3, 1, u16)                                   \
  X(40, return_value, "ret.value", 1, 1, 0, none)                                      \
  X(41, return_undefined, "ret.undefined", 1, 0, 0, none)                              \
  X(42, check_constructor_result, "check.ctor-result", 1, 1, 2, none)                  \
  X(43, check_called_as_constructor, "check.new-target", 1, 0, 0, none)                \
  X(44, check_private_brand, "check.brand", 1, 2, 2, none)                             \
  X(45, add_private_brand, "brand.add", 1, 2, 0, none)                                 \
  X(46, async_function_end, "ret.async", 1, 1, 0, none)                                \
  X(47, throw_value, "throw.value", 1, 1, 0, none)                                     \
  X(48, throw_error_kind, "throw.error", 6, 0, 0, atom_u8)                             \
  X(49, direct_eval, "call.eval", 5, 1, 1, argc16_u16)                                 \
  X(50, direct_eval_spread, "call.eval-apply", 3, 2, 1, u16)                           \
  X(51, make_regexp, "make.regexp", 1, 2, 1, none)                                     \
  X(52, get_prototype_of, "load.super", 1, 1, 1, none)                                 \
  X(53, dynamic_import, "load.import", 1, 1, 1, none)                                  \
  X(54, check_global_defined, "global.exists", 5, 0, 1, atom)                          \
  X(55, get_global_or_undefined, "global.load-or-undefined", 5, 0, 1, atom)            \
  X(56, get_global, "global.load", 5, 0, 1, atom)                                      \
  X(57, put_global, "global.store", 5, 1, 0, atom)                                     \
  X(58, init_global, "global.init", 5, 1, 0, atom)                                     \
  X(59, put_global_strict, "global.store-strict", 5, 2, 0, atom)                       \
  X(60, get_reference_value, "ref.load", 1, 2, 3, none)                                \
  X(61, put_reference_value, "ref.store", 1, 3, 0, none)                               \
  X(62, define_global_var, "global.declare-var", 6, 0, 0, atom_u8)                     \
  X(63, check_define_global, "global.check-declare", 6, 0, 0, atom_u8)                 \
  X(64, define_global_function, "global.declare-function", 6, 1, 0, atom_u8)           \
  X(65, get_named_property, "prop.load", 5, 1, 1, atom)                                \
  X(66, get_named_property_keep, "prop.load-keep", 5, 1, 2, atom)                      \
  X(67, put_named_property, "prop.store", 5, 2, 0, atom)                               \
  X(68, get_private, "private.load", 1, 2, 1, none)                                    \
  X(69, put_private, "private.store", 1, 3, 0, none)                                   \
  X(70, define_private, "private.define", 1, 3, 1, none)                               \
  X(71, get_element, "elem.load", 1, 2, 1, none)                                       \
  X(72, get_element_keep_object, "elem.load-keep", 1, 2, 2, none)                      \
  X(73, put_element, "elem.store", 1, 3, 0, none)                                      \
  X(74, get_super_element, "super.load", 1, 3, 1, none)                                \
  X(75, put_super_element, "super.store", 1, 4, 0, none)                               \
  X(76, define_named_property, "field.define", 5, 2, 1, atom)                          \
  X(77, set_function_name, "fn.set-name", 5, 1, 1, atom)                               \
  X(78, set_function_name_computed, "fn.set-computed-name", 1, 2, 2, none)             \
  X(79, set_object_prototype, "obj.set-proto", 1, 2, 1, none)                          \
  X(80, bind_home_object, "fn.set-home", 1, 2, 2, none)                                \
  X(81, define_element, "elem.define", 1, 3, 2, none)                                  \
  X(82, append_iterable, "spread.append", 1, 3, 2, none)                               \
  X(83, copy_own_properties, "spread.copy-props", 2, 3, 3, u8)                         \
  X(84, define_method, "method.define", 6, 2, 1, atom_u8)                              \
  X(85, define_method_computed, "method.define-computed", 2, 3, 1, u8)                 \
  X(86, create_class, "class.define", 6, 2, 2, atom_u8)                                \
  X(87, create_class_computed_name, "class.define-computed", 6, 3, 3, atom_u8)         \
  X(88, get_local, "local.load", 3, 0, 1, local16)                                     \
  X(89, put_local, "local.store", 3, 1, 0, local16)                                    \
  X(90, set_local, "local.set", 3, 1, 1, local16)                                      \
  X(91, get_argument, "arg.load", 3, 0, 1, argument16)                                 \
  X(92, put_argument, "arg.store", 3, 1, 0, argument16)                                \
  X(93, set_argument, "arg.set", 3, 1, 1, argument16)                                  \
  X(94, get_captured, "closure.load", 3, 0, 1, captured16)                             \
  X(95, put_captured, "closure.store", 3, 1, 0, captured16)                            \
  X(96, set_captured, "closure.set", 3, 1, 1, captured16)                              \
  X(97, mark_local_uninitialized, "local.clear", 3, 0, 0, local16)                     \
  X(98, get_local_checked, "local.load-guarded", 3, 0, 1, local16)                     \
  X(99, put_local_checked, "local.store-guarded", 3, 1, 0, local16)                    \
  X(100, init_local_checked, "local.init-once", 3, 1, 0, local16)                      \
  X(101, get_captured_checked, "closure.load-guarded", 3, 0, 1, captured16)            \
  X(102, put_captured_checked, "closure.store-guarded", 3, 1, 0, captured16)           \
  X(103, init_captured_checked, "closure.init-once", 3, 1, 0, captured16)              \
  X(104, close_local, "local.close", 3, 0, 0, local16)                                 \
  X(105, jump_if_false, "jump.if-false", 5, 1, 0, label32)                             \
  X(106, jump_if_true, "jump.if-true", 5, 1, 0, label32)                               \
  X(107, jump, "jump", 5, 0, 0, label32)                                               \
  X(108, push_catch_target, "try.push-handler", 5, 0, 1, label32)                      \
  X(109, call_finally, "try.call-finally", 5, 0, 0, label32)                           \
  X(110, return_from_finally, "try.return-finally", 1, 1, 0, none)                     \
  X(111, convert_to_object, "conv.to-object", 1, 1, 1, none)                           \
  X(112, to_property_key, "conv.to-key", 1, 1, 1, none)                                \
  X(113, to_property_key_keep, "conv.to-key-guarded", 1, 2, 2, none)                   \
  X(114, with_scope_get, "with.load", 10, 1, 0, atom_label_u8)                         \
  X(115, with_scope_put, "with.store", 10, 2, 1, atom_label_u8)                        \
  X(116, with_scope_delete, "with.delete", 10, 1, 0, atom_label_u8)                    \
  X(117, with_scope_make_ref, "with.make-ref", 10, 1, 0, atom_label_u8)                \
  X(118, with_scope_get_ref, "with.load-ref", 10, 1, 0, atom_label_u8)                 \
  X(119, with_scope_get_ref_undefined, "with.load-ref-plain", 10, 1, 0, atom_label_u8) \
  X(120, make_local_reference, "ref.make-local", 7, 0, 2, atom_u16)                    \
  X(121, make_argument_reference, "ref.make-arg", 7, 0, 2, atom_u16)                   \
  X(122, make_captured_reference, "ref.make-closure", 7, 0, 2, atom_u16)               \
  X(123, make_global_reference, "ref.make-global", 5, 0, 2, atom)                      \
  X(124, for_in_begin, "iter.for-in-start", 1, 1, 1, none)                             \
  X(125, for_of_begin, "iter.for-of-start", 1, 1, 3, none)                             \
  X(126, for_await_of_begin, "iter.for-await-start", 1, 1, 3, none)                    \
  X(127, for_in_step, "iter.for-in-next", 1, 1, 3, none)                               \
  X(128, for_of_step, "iter.for-of-next", 2, 3, 5, u8)                                 \
  X(129, check_iterator_result, "iter.check-result", 1, 1, 1, none)                    \
  X(130, iterator_result_unpack, "iter.unpack-result", 1, 1, 2, none)                  \
  X(131, close_iterator, "iter.close", 1, 3, 0, none)                                  \
  X(132, iterator_close_on_return, "iter.close-on-return", 1, 4, 4, none)              \
  X(133, call_iterator_next, "iter.call-next", 1, 4, 4, none)                          \
  X(134, iterator_call_method, "iter.call-return-or-throw", 2, 4, 5, u8)               \
  X(135, generator_start, "gen.start", 1, 0, 0, none)                                  \
  X(136, yield_value, "gen.yield", 1, 1, 2, none)                                      \
  X(137, yield_delegate, "gen.yield-delegate", 1, 1, 2, none)                          \
  X(138, async_yield_delegate, "gen.async-yield-delegate", 1, 1, 2, none)              \
  X(139, await_value, "gen.await", 1, 1, 1, none)                                      \
  X(140, negate, "arith.neg", 1, 1, 1, none)                                           \
  X(141, unary_plus, "arith.plus", 1, 1, 1, none)                                      \
  X(142, decrement, "arith.dec", 1, 1, 1, none)                                        \
  X(143, increment, "arith.inc", 1, 1, 1, none)                                        \
  X(144, post_decrement, "arith.post-dec", 1, 1, 2, none)                              \
  X(145, post_increment, "arith.post-inc", 1, 1, 2, none)                              \
  X(146, decrement_local, "local.dec", 2, 0, 0, local8)                                \
  X(147, increment_local, "local.inc", 2, 0, 0, local8)                                \
  X(148, add_to_local, "local.add", 2, 1, 0, local8)                                   \
  X(149, bitwise_not, "bit.not", 1, 1, 1, none)                                        \
  X(150, logical_not, "logic.not", 1, 1, 1, none)                                      \
  X(151, type_of, "op.typeof", 1, 1, 1, none)                                          \
  X(152, delete_property, "op.delete", 1, 2, 1, none)                                  \
  X(153, delete_global, "global.delete", 5, 0, 1, atom)                                \
  X(154, multiply, "arith.mul", 1, 2, 1, none)                                         \
  X(155, divide, "arith.div", 1, 2, 1, none)                                           \
  X(156, remainder, "arith.mod", 1, 2, 1, none)                                        \
  X(157, add, "arith.add", 1, 2, 1, none)                                              \
  X(158, subtract, "arith.sub", 1, 2, 1, none)                                         \
  X(159, power, "arith.pow", 1, 2, 1, none)                                            \
  X(160, shift_left, "bit.shift-left", 1, 2, 1, none)                                  \
  X(161, shift_right, "bit.shift-right", 1, 2, 1, none)                                \
  X(162, shift_right_unsigned, "bit.shift-right-unsigned", 1, 2, 1, none)              \
  X(163, less, "cmp.lt", 1, 2, 1, none)                                                \
  X(164, less_equal, "cmp.le", 1, 2, 1, none)                                          \
  X(165, greater, "cmp.gt", 1, 2, 1, none)                                             \
  X(166, greater_equal, "cmp.ge", 1, 2, 1, none)                                       \
  X(167, instance_of, "op.instanceof", 1, 2, 1, none)                                  \
  X(168, has_property, "op.in", 1, 2, 1, none)                                         \
  X(169, loose_equal, "cmp.eq", 1, 2, 1, none)                                         \
  X(170, loose_not_equal, "cmp.ne", 1, 2, 1, none)                                     \
  X(171, strict_equal, "cmp.strict-eq", 1, 2, 1, none)                                 \
  X(172, strict_not_equal, "cmp.strict-ne", 1, 2, 1, none)                             \
  X(173, bitwise_and, "bit.and", 1, 2, 1, none)                                        \
  X(174, bitwise_xor, "bit.xor", 1, 2, 1, none)                                        \
  X(175, bitwise_or, "bit.or", 1, 2, 1, none)                                          \
  X(176, is_nullish, "test.nullish", 1, 1, 1, none)                                    \
  X(177, multiply_power_of_ten, "arith.mul-pow10", 1, 2, 1, none)                      \
  X(178, math_remainder, "arith.math-mod", 1, 2, 1, none)                              \
  X(179, line_marker, "debug.line", 5, 0, 0, u32)                                      \
  X(180, debugger_break, "debug.break", 1, 0, 0, none)                                 \
  X(181, push_jsx_driver, "push.jsx-driver", 1, 0, 1, none)                            \
  X(182, no_operation, "nop", 1, 0, 0, none)                                           \
  X(183, push_minus_one, "push.minus1", 1, 0, 1, implied_int)                          \
  X(184, push_small_0, "push.0", 1, 0, 1, implied_int)                                 \
  X(185, push_small_1, "push.1", 1, 0, 1, implied_int)                                 \
  X(186, push_small_2, "push.2", 1, 0, 1, implied_int)                                 \
  X(187, push_small_3, "push.3", 1, 0, 1, implied_int)                                 \
  X(188, push_small_4, "push.4", 1, 0, 1, implied_int)                                 \
  X(189, push_small_5, "push.5", 1, 0, 1, implied_int)                                 \
  X(190, push_small_6, "push.6", 1, 0, 1, implied_int)                                 \
  X(191, push_small_7, "push.7", 1, 0, 1, implied_int)                                 \
  X(192, push_int8, "push.int8", 2, 0, 1, i8)                                          \
  X(193, push_int16, "push.int16", 3, 0, 1, i16)                                       \
  X(194, push_constant_short, "push.const8", 2, 0, 1, const8)                          \
  X(195, make_closure_short, "make.closure8", 2, 0, 1, const8)                         \
  X(196, push_empty_string, "push.empty-string", 1, 0, 1, none)                        \
  X(197, get_local_short, "local.load8", 2, 0, 1, local8)                              \
  X(198, put_local_short, "local.store8", 2, 1, 0, local8)                             \
  X(199, set_local_short, "local.set8", 2, 1, 1, local8)                               \
  X(200, get_local_0, "local.load0", 1, 0, 1, implied_local)                           \
  X(201, get_local_1, "local.load1", 1, 0, 1, implied_local)                           \
  X(202, get_local_2, "local.load2", 1, 0, 1, implied_local)                           \
  X(203, get_local_3, "local.load3", 1, 0, 1, implied_local)                           \
  X(204, put_local_0, "local.store0", 1, 1, 0, implied_local)                          \
  X(205, put_local_1, "local.store1", 1, 1, 0, implied_local)                          \
  X(206, put_local_2, "local.store2", 1, 1, 0, implied_local)                          \
  X(207, put_local_3, "local.store3", 1, 1, 0, implied_local)                          \
  X(208, set_local_0, "local.set0", 1, 1, 1, implied_local)                            \
  X(209, set_local_1, "local.set1", 1, 1, 1, implied_local)                            \
  X(210, set_local_2, "local.set2", 1, 1, 1, implied_local)                            \
  X(211, set_local_3, "local.set3", 1, 1, 1, implied_local)                            \
  X(212, get_argument_0, "arg.load0", 1, 0, 1, implied_argument)                       \
  X(213, get_argument_1, "arg.load1", 1, 0, 1, implied_argument)                       \
  X(214, get_argument_2, "arg.load2", 1, 0, 1, implied_argument)                       \
  X(215, get_argument_3, "arg.load3", 1, 0, 1, implied_argument)                       \
  X(216, put_argument_0, "arg.store0", 1, 1, 0, implied_argument)                      \
  X(217, put_argument_1, "arg.store1", 1, 1, 0, implied_argument)                      \
  X(218, put_argument_2, "arg.store2", 1, 1, 0, implied_argument)                      \
  X(219, put_argument_3, "arg.store3", 1, 1, 0, implied_argument)                      \
  X(220, set_argument_0, "arg.set0", 1, 1, 1, implied_argument)                        \
  X(221, set_argument_1, "arg.set1", 1, 1, 1, implied_argument)                        \
  X(222, set_argument_2, "arg.set2", 1, 1, 1, implied_argument)                        \
  X(223, set_argument_3, "arg.set3", 1, 1, 1, implied_argument)                        \
  X(224, get_captured_0, "closure.load0", 1, 0, 1, implied_captured)                   \
  X(225, get_captured_1, "closure.load1", 1, 0, 1, implied_captured)                   \
  X(226, get_captured_2, "closure.load2", 1, 0, 1, implied_captured)                   \
  X(227, get_captured_3, "closure.load3", 1, 0, 1, implied_captured)                   \
  X(228, put_captured_0, "closure.store0", 1, 1, 0, implied_captured)                  \
  X(229, put_captured_1, "closure.store1", 1, 1, 0, implied_captured)                  \
  X(230, put_captured_2, "closure.store2", 1, 1, 0, implied_captured)                  \
  X(231, put_captured_3, "closure.store3", 1, 1, 0, implied_captured)                  \
  X(232, set_captured_0, "closure.set0", 1, 1, 1, implied_captured)                    \
  X(233, set_captured_1, "closure.set1", 1, 1, 1, implied_captured)                    \
  X(234, set_captured_2, "closure.set2", 1, 1, 1, implied_captured)                    \
  X(235, set_captured_3, "closure.set3", 1, 1, 1, implied_captured)                    \
  X(236, get_length_property, "prop.load-length", 1, 1, 1, none)                       \
  X(237, jump_if_false_short, "jump.if-false8", 2, 1, 0, label8)                       \
  X(238, jump_if_true_short, "jump.if-true8", 2, 1, 0, label8)                         \
  X(239, jump_short, "jump8", 2, 0, 0, label8)                                         \
  X(240, jump_medium, "jump16", 3, 0, 0, label16)                                      \
  X(241, call_0, "call.function-0", 1, 1, 1, implied_argc)                             \
  X(242, call_1, "call.function-1", 1, 1, 1, implied_argc)                             \
  X(243, call_2, "call.function-2", 1, 1, 1, implied_argc)                             \
  X(244, call_3, "call.function-3", 1, 1, 1, implied_argc)                             \
  X(245, test_undefined, "test.undefined", 1, 1, 1, none)                              \
  X(246, test_null, "test.null", 1, 1, 1, none)                                        \
  X(247, typeof_equals_undefined, "test.typeof-undefined", 1, 1, 1, none)              \
  X(248, typeof_equals_function, "test.typeof-function", 1, 1, 1, none)              \
  X(249, private_in, "private.in", 1, 2, 1, none)                                     \
  X(250, drop_to_height, "stack.drop-to-height", 5, 1, 1, u32)                        \
  X(251, dynamic_import_with, "load.import-with", 1, 2, 1, none)

// The same byte means different things in the two phases, so a code walker must look it up with
// the matching code_phase: 183 is scope_enter with size 3 in parser output, but push_minus_one
// with size 1 in final code, whose record sits at 183 + 14 = 197. The wrong phase would step by
// the wrong length and read operands as opcodes. Rows are placed by position from 183 on, so they
// must stay in number order. A fifteenth row would land on entry 197, already taken by
// push_minus_one, so temporary_opcode_count, short_form_info_shift and opcode_info_count would
// have to grow together.
#define VJS_TEMPORARY_OPCODES(X) \
  X(183, scope_enter, 3, 0, 0, u16)                                                    \
  X(184, scope_leave, 3, 0, 0, u16)                                                    \
  X(185, label_mark, 5, 0, 0, label32)                                                 \
  X(186, scoped_get_or_undefined, 7, 0, 1, atom_u16)                                   \
  X(187, scoped_get, 7, 0, 1, atom_u16)                                                \
  X(188, scoped_put, 7, 1, 0, atom_u16)                                                \
  X(189, scoped_delete, 7, 0, 1, atom_u16)                                             \
  X(190, scoped_make_reference, 11, 0, 2, atom_label_u16)                              \
  X(191, scoped_get_reference, 7, 0, 2, atom_u16)                                      \
  X(192, scoped_init, 7, 0, 2, atom_u16)                                               \
  X(193, scoped_get_private, 7, 1, 1, atom_u16)                                        \
  X(194, scoped_get_private_keep, 7, 1, 2, atom_u16)                                   \
  X(195, scoped_put_private, 7, 1, 1, atom_u16)                                        \
  X(196, set_class_name_pending, 5, 1, 1, u32)
