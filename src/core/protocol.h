// Every number the module hands to the host with a meaning the host gives it.
// The host decodes messages with these same values.
#pragma once

// Message codes.
constexpr int msg_muzzle_flash = 1;
constexpr int msg_temp_effect = 3;
constexpr int msg_layout = 4;
constexpr int msg_inventory = 5;

// Send destinations (second argument of multicast).
constexpr int dest_hearable = 1;
constexpr int dest_visible = 2;

// Temporary effects.
constexpr int fx_bullet_impact = 0;
// After this code come a position and a direction, in that order, as send_blood writes them.
constexpr int fx_blood = 1;
constexpr int fx_bolt_impact = 2;
constexpr int fx_rail_trail = 3;
constexpr int fx_pellet_impact = 4;
constexpr int fx_explosion = 5;
constexpr int fx_explosion_b = 6;
constexpr int fx_rocket_explosion = 7;
constexpr int fx_grenade_explosion = 8;
constexpr int fx_sparks = 9;
constexpr int fx_splash = 10;
constexpr int fx_bubble_trail = 11;
constexpr int fx_screen_sparks = 12;
constexpr int fx_shield_sparks = 13;
constexpr int fx_bullet_sparks = 14;
constexpr int fx_laser_sparks = 15;
// The numbering has gaps, here at 16 and further on at 19 and 22. They must stay, since closing
// them up would shift the later effects to values the host reads differently.
constexpr int fx_water_explosion = 17;
constexpr int fx_water_grenade_explosion = 18;
constexpr int fx_big_blast = 20;
constexpr int fx_big_blast_large = 21;
constexpr int fx_beam = 23;
constexpr int fx_cable = 24;

// Splash colours.
constexpr int splash_water = 2;
constexpr int splash_brown_water = 3;
constexpr int splash_slime = 4;
constexpr int splash_lava = 5;

// Muzzle flashes.
constexpr int flash_machinegun = 1;
constexpr int flash_shotgun = 2;
constexpr int flash_chaingun1 = 3;
constexpr int flash_chaingun2 = 4;
constexpr int flash_chaingun3 = 5;
constexpr int flash_railgun = 6;
constexpr int flash_rocket = 7;
constexpr int flash_grenade = 8;
constexpr int flash_login = 9;
constexpr int flash_logout = 10;
constexpr int flash_bfg = 12;
constexpr int flash_super_shotgun = 13;
constexpr int flash_hyperblaster = 14;
constexpr int flash_ak42 = 16;
// A bit on top of a flash number, not a flash of its own. The numbers above end at 16, so adding
// it never collides: a silenced shotgun is 2 + 128 = 130.
constexpr int flash_silenced = 128;

// Print levels.
constexpr int print_medium = 1;
constexpr int print_high = 2;
constexpr int print_chat = 3;

// Sound channels and their flags.
constexpr int channel_any = 0;
constexpr int channel_weapon = 1;
constexpr int channel_voice = 2;
constexpr int channel_item = 3;
constexpr int channel_body = 4;
// The channels proper are 0 to 4 and fit below this bit, so a flag can be combined with a channel:
// voice sent everywhere is 2 | 8 = 10.
constexpr int channel_everywhere = 8;
constexpr int channel_reliable = 16;

// Sound fall-off.
constexpr float falloff_none = 0;
constexpr float falloff_normal = 1;
constexpr float falloff_idle = 2;
constexpr float falloff_static = 3;

// Config-string slots.
constexpr int slot_level_name = 0;
constexpr int slot_cd_track = 1;
constexpr int slot_sky = 2;
constexpr int slot_sky_axis = 3;
constexpr int slot_sky_rotate = 4;
constexpr int slot_status_bar = 5;
constexpr int slot_max_clients = 30;
constexpr int slot_light_styles = 800;
// The ranges lie end to end: 256 light styles from 800 fill the slots up to 1055. Raising one of
// the maximums means moving every range after it.
constexpr int slot_item_names = 1056;
constexpr int slot_player_skins = 1312;
constexpr int max_light_styles = 256;
constexpr int max_item_slots = 256;
constexpr int max_client_slots = 256;
// One past the last slot: 1312 + 256 = 1568, so the highest valid index is 1567.
constexpr int max_configstrings = slot_player_skins + max_client_slots;

// Content bits.
constexpr int contents_solid = 1;
constexpr int contents_window = 2;
constexpr int contents_lava = 8;
constexpr int contents_slime = 16;
constexpr int contents_water = 32;
constexpr int contents_player_clip = 0x10000;
constexpr int contents_walker_clip = 0x20000;
constexpr int contents_body = 0x2000000;
constexpr int contents_corpse = 0x4000000;
constexpr int contents_ladder = 0x20000000;

// Trace masks.
constexpr int mask_solid = 3;
// Solid, lava and slime: 1 + 8 + 16 = 0x19. Water and windows are left out, so such a trace passes
// through them.
constexpr int mask_opaque = 0x19;
constexpr int mask_liquid = 0x38;
// The solid mask and the liquid mask joined: 0x03 | 0x38 = 0x3b.
constexpr int mask_solid_liquid = 0x3b;
// Solid and window (3), the player clip (0x10000) and living bodies (0x2000000). A corpse has its
// own bit and does not block.
constexpr int mask_player_solid = 0x02010003;
// The player mask without the body bit, so a dead player is not stopped by other bodies.
constexpr int mask_dead_player_solid = 0x00010003;
constexpr int mask_walker_solid = 0x02020003;
// Bodies and corpses together give the 0x06000000 part; neither clip bit is in it, so shots pass
// through clip brushes.
constexpr int mask_shot = 0x06000003;
constexpr int mask_shot_liquid = 0x0600003b;
// Adds lava and slime to the shot mask but not water: 3 + 8 + 16 = 0x1b.
constexpr int mask_shot_lava = 0x0600001b;
// The shot mask without the window bit, so a laser goes through windows yet stops at bodies.
constexpr int mask_laser = 0x06000001;
// Solid contents alone. The flashlight traces with it, so its beam passes through windows and
// bodies.
constexpr int mask_world = 1;

// Entity effect bits.
constexpr unsigned effect_rotate = 1;
constexpr unsigned effect_gib = 2;
constexpr unsigned effect_rocket_trail = 16;
constexpr unsigned effect_puff_trail = 32;
constexpr unsigned effect_bolt_glow = 64;
constexpr unsigned effect_vortex = 128;
constexpr unsigned effect_color_shell = 256;
constexpr unsigned effect_power_screen = 512;
constexpr unsigned effect_anim01 = 1024;
constexpr unsigned effect_anim23 = 2048;
constexpr unsigned effect_anim_all = 4096;
constexpr unsigned effect_anim_all_fast = 8192;
constexpr unsigned effect_quad = 32768;
constexpr unsigned effect_invulnerable = 65536;
constexpr unsigned effect_teleporter = 0x20000;
constexpr unsigned effect_red_flag = 0x40000;
// The self teleporter's marker wears this too, so the bit alone does not prove that an entity is a
// flag.
constexpr unsigned effect_blue_flag = 0x80000;
constexpr unsigned effect_mine_armed = 0x200000;

// Render bits.
constexpr int render_translucent = 32;
constexpr int render_flag_64 = 64;
constexpr int render_beam = 128;
constexpr int render_glow = 512;
// The three shell colours are separate bits and can be mixed: red with blue is 1024 + 4096 = 5120.
constexpr int render_shell_red = 1024;
constexpr int render_shell_green = 2048;
constexpr int render_shell_blue = 4096;

// One-frame entity events.
constexpr int event_item_respawn = 1;
// Events are plain numbers, not bits: 1 | 2 would read as 3, the short fall. Assigning a second
// one in the same frame replaces the first.
constexpr int event_footstep = 2;
constexpr int event_fall_short = 3;
constexpr int event_fall = 4;
constexpr int event_fall_far = 5;
constexpr int event_teleport = 6;

// Movement state.
constexpr int move_normal = 0;
constexpr int move_spectator = 1;
// Faking death sets this as well, so code that must tell a fake from a real death has to look at
// the client's fakedeath_on.
constexpr int move_dead = 2;
constexpr int move_gibbed = 3;
constexpr int move_frozen = 4;
// The moveflag values are bits to be tested with &, unlike the numbered movement kinds above,
// which are compared whole.
constexpr int moveflag_ducked = 1;
constexpr int moveflag_on_ground = 4;  // set by the host's movement
constexpr int moveflag_teleport_pause = 32;

// Command buttons.
constexpr int button_attack = 1;
constexpr int button_any = 128;

// Surface flags and view render flags.
constexpr int surface_sky = 4;
constexpr int view_underwater = 1;

// Console-variable flags.
constexpr int setting_saved = 1;
constexpr int setting_user_info = 2;
constexpr int setting_server_info = 4;
constexpr int setting_read_only = 8;
constexpr int setting_latched = 16;

// Areas for box_edicts.
constexpr int area_solid = 1;
constexpr int area_triggers = 2;

// Host memory tags.
constexpr int tag_game = 765;
constexpr int tag_level = 766;
