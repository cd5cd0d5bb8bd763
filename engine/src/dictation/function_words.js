// English function words that lose a stray capital: articles, pronouns,
// prepositions, conjunctions, auxiliaries and verbs common in reports.
const FUNCTION_WORD_TEXT = `
a an the this that these those some any each every all both either neither no none
i me my mine myself you your yours yourself we us our ours ourselves he him his himself
she her hers herself it its itself they them their theirs themselves who whom whose which what
whatever whichever whoever something anything nothing everything someone anyone everyone
one ones other others another such same
about above across after against along alongside amid among around as at before behind below
beneath beside besides between beyond by concerning despite down during except for from in
inside into like near of off on onto opposite out outside over past per plus regarding round
since than through throughout till to toward towards under underneath unlike until up upon
versus via with within without
and but or nor so yet because although though if unless whereas while whether once when
whenever where wherever how why then also however therefore thus hence otherwise moreover
furthermore meanwhile instead still already again ever never not only just even very too
quite rather almost nearly mostly mainly
am is are was were be been being do does did doing done have has had having
will would shall should can could may might must ought need needs needed
report reports reported noted notes shows show showed shown seen see sees appears appear
appeared appearing demonstrates demonstrate demonstrated reveals revealed suggests suggest
suggested suggesting consistent compatible measures measured measuring identified
visualized visualised present presents presented presenting remains remain remained
unchanged stable normal there here now today yesterday please thanks
denies denied reports complains states stated describes described endorses endorsed
given got get gets made make makes taken take takes found find finds
`;

export const FUNCTION_WORDS = new Set(FUNCTION_WORD_TEXT.split(/\s+/).filter(Boolean));

// Names that are also words and keep their capital.
export const NAME_WORDS = new Set(
  'grace hope faith joy mark frank jack bill dawn april june august smith ruby holly ivy iris heather daisy lily penny sandy carol victor dean patience'.split(' '),
);

// Words that keep their capital only before another capitalised word.
export const BEFORE_NAME_WORDS = new Set('will may rose march pat sue rob art drew chase miles rich ray gene guy sunny'.split(' '));
