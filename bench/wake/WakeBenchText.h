#pragma once

// What the wake benchmark says to the recogniser. Each list is split into a half the listener's
// thresholds were tuned on and a half they were only measured on, so the figures of the second
// half show how the tuning carries over to speech it has not seen.

namespace korvane::bench {

struct Sentence {
    const char *text;
    // nullptr: no wake phrase; "": the phrase alone; "?": free speech after it; else the command
    // the listener should report.
    const char *command;
};

enum class Half { Tune, Held };

// Commands after the wake phrase; even entries are tuned on, odd ones held out.
inline const Sentence kWakeSentences[] = {
    {"hey korva next photo", "next photo"},
    {"hey korva previous photo", "previous photo"},
    {"hey korva go next", "go next"},
    {"hey korva go previous", "go previous"},
    {"hey korva pick this photo", "pick this photo"},
    {"hey korva reject", "reject"},
    {"hey korva unflag this image", "unflag this image"},
    {"hey korva remove flag", "remove flag"},
    {"hey korva rate this photo four stars", "rate this photo 4 stars"},
    {"hey korva five stars", "5 stars"},
    {"hey korva set rating to two", "set rating to 2"},
    {"hey korva three stars in lightroom", "3 stars in lightroom"},
    {"hey korva set exposure to one point five", "set exposure to 1.5"},
    {"hey korva increase contrast by twenty", "increase contrast by 20"},
    {"hey korva reduce highlights by thirty five", "reduce highlights by 35"},
    {"hey korva set temperature to five thousand five hundred", "set temperature to 5500"},
    {"hey korva set vibrance to minus ten", "set vibrance to -10"},
    {"hey korva lower shadows by fifteen", "lower shadows by 15"},
    {"hey korva increase dehaze by ten", "increase dehaze by 10"},
    {"hey korva adjust vibrance by plus twenty", "adjust vibrance by +20"},
    {"hey korva set clarity to twelve", "set clarity to 12"},
    {"hey korva raise whites by eight", "raise whites by 8"},
    {"hey korva open lightroom classic", "open lightroom classic"},
    {"hey korva launch lightroom", "launch lightroom"},
    {"hey korva show status", "show status"},
    {"hey korva what photo is selected", "what photo is selected"},
    {"hey korva next photo in lightroom", "next photo in lightroom"},
    {"hey korva pick in lightroom", "pick in lightroom"},
    {"hey korwa next image", "next image"},
    {"hey korvie clear flag", "clear flag"},
    {"hey korva previous image", "previous image"},
    {"hey korva change tint by minus five", "change tint by -5"},
    {"hey korva", ""},
    {"hey korvie", ""},
    {"hey korva what is the weather like today", "?"},
    {"hey korva how do I make this photo look warmer", "?"},
    {"hey korva tell me something funny", "?"},
    {"hey korva can you help me with my presets", "?"},
};

// Sentences without a wake phrase, many of them close to one or to a command.
inline const Sentence kOtherSentences[] = {
    {"hello there", nullptr},
    {"hey come over here", nullptr},
    {"open the window please", nullptr},
    {"what a lovely morning for a walk", nullptr},
    {"can you set the table for dinner", nullptr},
    {"the next train leaves at five", nullptr},
    {"I rated that film three stars", nullptr},
    {"turn the volume up a little", nullptr},
    {"hey dora, show me the status report", nullptr},
    {"hey cora, can you pick me up at six", nullptr},
    {"hey nora, the next photo is better", nullptr},
    {"okay, over here please", nullptr},
    {"the wood carver made a little bird", nullptr},
    {"we flew to Korea last year", nullptr},
    {"cover the pot with a lid", nullptr},
    {"hey there, how are you today", nullptr},
    {"please raise your hand if you agree", nullptr},
    {"reduce the heat and let it simmer", nullptr},
    {"my car is a bit old now", nullptr},
    {"I want to open a bakery", nullptr},
    {"show me the way to the station", nullptr},
    {"he picked the red one", nullptr},
    {"the orchestra plays at eight", nullptr},
    {"call for a taxi please", nullptr},
    {"hey you, over there", nullptr},
    {"set an alarm for seven", nullptr},
    {"launch the boat at high tide", nullptr},
    {"she gave it five stars", nullptr},
    {"go left at the next corner", nullptr},
    {"hey gordon, the kettle is on", nullptr},
    {"or was it the other way round", nullptr},
    {"the corvette was parked outside", nullptr},
    {"start the engine and wait", nullptr},
    {"put the photo on the wall", nullptr},
    {"lower the blinds please", nullptr},
    {"she works as a nurse", nullptr},
    {"the coffee is getting cold", nullptr},
    {"we should leave before it rains", nullptr},
    {"have you seen my keys", nullptr},
    {"increase the font size", nullptr},
};

// Plain narrative without a wake phrase: about three minutes each at 150 words a minute.
inline const char *const kTuneNarrative[] = {
    "Every summer my aunt Cora rents a small cottage on the coast, and every summer she asks me to bring a camera. "
    "Hey Cora, I said this year, do you want the old film camera or the new one? She laughed and told me to bring "
    "both, because the light by the water changes every hour.",
    "We spent the first morning walking along the harbour. The fishing boats came in early, and the gulls followed "
    "them like a noisy cloud. I took a few pictures of the nets drying on the wall, then a few more of the old "
    "lighthouse. The next photo I wanted was the wood carver who sits by the pier and makes little birds out of "
    "driftwood. He did not mind at all. He told me that he had learned the trade in Korea, many years ago, from a "
    "man who carved temple doors.",
    "By noon the sun was high and hard, and everything looked flat. Cora said we should stop and eat, so we found a "
    "table outside a cafe and ordered soup and bread. A man at the next table was trying to get his dog to sit "
    "still. Hey, come over here, he kept saying, but the dog had other plans.",
    "In the afternoon we drove up the hill to the old quarry. The road was narrow and the car rattled over every "
    "stone. From the top you could see the whole bay, and the clouds were starting to build over the sea. I set up "
    "the tripod and waited for the shadows to move across the water. It took almost an hour, but the picture was "
    "worth it.",
    "Later, at the cottage, I copied the pictures to my laptop and started sorting them. Some were too dark, some "
    "were blurry, and a few were better than I had hoped. I rated the best ones with four or five stars and "
    "rejected the ones that were out of focus. Cora looked over my shoulder and pointed at the picture of the "
    "lighthouse. She said the sky needed more contrast, and maybe a little less warmth. I told her that I would "
    "fix it in the morning, after coffee.",
    "That evening a storm came in from the west. The rain hammered on the roof, and the power went out for a "
    "while. We lit candles and played cards, and Cora told stories about her years as a nurse in a big city "
    "hospital. She said the night shifts were the hardest, but also the quietest, when the corridors were empty "
    "and the only sound was the hum of the machines. When the lights came back, it was nearly midnight, and we "
    "both went to bed.",
};

inline const char *const kHeldNarrative[] = {
    "My neighbour Dora keeps bees at the bottom of her garden, and last spring she asked me to help her move the "
    "hives. Hey Dora, I called over the fence, where do you want them this time? She wanted them closer to the "
    "orchard, where the apple trees were just starting to flower.",
    "We waited until the evening, when the bees were all inside, and then we carried each box slowly across the "
    "grass. It was heavier than it looked. Dora said that a strong hive can weigh as much as a small child. When "
    "we had finished, we sat on the bench by the shed and drank lemonade. She told me about the first time she "
    "was stung, when she was only six, and how her grandfather had laughed and told her that it meant the bees "
    "had noticed her.",
    "The next morning I came back with my camera to take pictures of the new spot. The light was soft and the "
    "grass was still wet. I lay on the ground to get the bees against the sky, and a few of them landed on my "
    "sleeve. Dora came out with two cups of tea and asked me whether I had got anything good. I showed her the "
    "screen, and she pointed at one picture of a bee covered in yellow pollen.",
    "Her friend Nora, who runs the bakery in the village, wanted a picture like that for the wall of her shop. "
    "Hey Nora, Dora said on the phone, we have just the thing for you. Nora came over in the afternoon with a box "
    "of cinnamon rolls. She looked at the pictures for a long time and finally chose three. One of them was a bit "
    "too bright, so I said I would lower the highlights and raise the shadows before printing it. The others only "
    "needed a little cropping.",
    "On the way home I stopped at the hardware store to buy a new frame. The man behind the counter was talking "
    "on the phone to his brother about a red Corvette that he wanted to restore. He said the engine was fine but "
    "the body needed a lot of work, and that he would need the whole summer. I paid for the frame and walked home "
    "along the river. The water was high after the rain, and a family of ducks was fighting the current near the "
    "bridge.",
    "At home I printed the pictures on thick paper and let them dry overnight. In the morning I put the best one "
    "in the frame and carried it down to the bakery. Nora hung it above the counter, right next to the old clock, "
    "and gave me a loaf of bread to take home.",
};

} // namespace korvane::bench
