// Chinese and Japanese numbers: 百分之 with a number as a percentage, numerals
// before a measure word as digits with its symbol, and before a counter word.
const NUMERAL = '零〇一二两兩三四五六七八九十百千万萬';
const DIGIT = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 兩: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };
const UNIT = { 十: 10, 百: 100, 千: 1000 };

export const MEASURES = Object.freeze({
  cmn: [['毫米汞柱', 'mmHg'], ['毫克', 'mg'], ['微克', 'mcg'], ['公斤', 'kg'], ['千克', 'kg'], ['毫升', 'mL'], ['摄氏度', '°C'], ['毫米', 'mm'], ['厘米', 'cm'], ['公分', 'cm'], ['克', 'g'], ['升', 'L']],
  jap: [['ミリメートル水銀柱', 'mmHg'], ['ミリグラム', 'mg'], ['マイクログラム', 'mcg'], ['キログラム', 'kg'], ['グラム', 'g'], ['ミリリットル', 'mL'], ['リットル', 'L'], ['ミリメートル', 'mm'], ['センチメートル', 'cm'], ['センチ', 'cm'], ['パーセント', '%']],
});
export const COUNTERS = Object.freeze({
  cmn: ['次', '片', '粒', '天', '周', '个月', '年', '岁', '小时', '分钟', '秒', '单位', '度', '滴', '颗', '支'],
  jap: ['錠', '回', '日', '週間', 'ヶ月', 'か月', '歳', '時間', '分', '秒', '滴', 'カプセル', '年'],
});

// A numeral text ("一百二十", "三点五") -> its value, or null.
export function cjkNumber(text) {
  const [whole, fraction] = text.split(/[点點]/);
  let total = 0;
  let section = 0;
  let digit = null;
  for (const ch of whole) {
    if (ch in DIGIT) {
      digit = digit === null ? DIGIT[ch] : digit * 10 + DIGIT[ch];
    } else if (ch in UNIT) {
      section += (digit === null ? 1 : digit) * UNIT[ch];
      digit = null;
    } else if (ch === '万' || ch === '萬') {
      total += (section + (digit || 0)) * 10000;
      section = 0;
      digit = null;
    } else return null;
  }
  let value = total + section + (digit || 0);
  if (fraction !== undefined) {
    if (!fraction || [...fraction].some((ch) => !(ch in DIGIT))) return null;
    value = Number(`${value}.${[...fraction].map((ch) => DIGIT[ch]).join('')}`);
  }
  return value;
}

const numeral = `[${NUMERAL}]+(?:[点點][${NUMERAL}]+)?`;
const alternatives = (list) => [...list].sort((a, b) => b.length - a.length).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|');

export function apply_cjk_numbers(text, language) {
  const lang = language === 'jap' ? 'jap' : 'cmn';
  let out = text.replace(new RegExp(`百分之(${numeral})`, 'gu'), (m, n) => {
    const v = cjkNumber(n);
    return v === null ? m : `${v}%`;
  });
  const measures = [...MEASURES[lang], ...MEASURES[lang === 'jap' ? 'cmn' : 'jap']];
  const symbol = Object.fromEntries(measures);
  out = out.replace(new RegExp(`(${numeral})(${alternatives(measures.map((m) => m[0]))})`, 'gu'), (m, n, w) => {
    const v = cjkNumber(n);
    if (v === null) return m;
    const s = symbol[w];
    return s === '%' || s === '°C' ? `${v}${s}` : `${v} ${s}`;
  });
  const counters = COUNTERS[lang];
  out = out.replace(new RegExp(`(${numeral})(${alternatives(counters)})(?=(.?))`, 'gu'), (m, n, w, after) => {
    const v = cjkNumber(n);
    if (v === null) return m;
    if (n === '一') return m;
    if (n === '十' && w === '分') return m;
    if (/[多余几来]/.test(after)) return m;
    if (w === '度' && /[0-9零〇一二两兩三四五六七八九]/.test(after)) return m;
    return `${v}${w}`;
  });
  return out;
}
