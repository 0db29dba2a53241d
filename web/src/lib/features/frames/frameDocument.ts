/**
 * Prepares the text of an HTML document shown in a sandboxed frame (an HTML file or a dashboard):
 * relative links are pinned to the frame, the theme and font size are applied, file drops are
 * blocked, and small scripts report the document's height and in-document jumps to the parent.
 * Also the parent's side of those reports: frame heights and scrolling the page around a frame.
 */

export const frameSandbox = 'allow-scripts';

export type FrameTheme = 'dark' | 'light';

const HAS_BASE_HREF = /<base\b[^>]*\bhref\s*=/i;
const LEADING_DOCTYPE = /^\uFEFF?\s*(?:<!--[\s\S]*?-->\s*)*<!doctype\b[^>]*>/i;

/** Adds `<base href="about:srcdoc">` after any BOM, leading comments and doctype. */
export function pinFrameBase(text: string): string {
	if (HAS_BASE_HREF.test(text)) return text;
	const base = '<base href="about:srcdoc">';
	const doctype = LEADING_DOCTYPE.exec(text);
	const at = doctype ? doctype[0].length : text.startsWith('\uFEFF') ? 1 : 0;
	return text.slice(0, at) + base + text.slice(at);
}

export function frameBackground(theme: FrameTheme): string {
	return theme === 'dark' ? '#000' : '#faf9f5';
}

export function currentTheme(root: Element = document.documentElement): FrameTheme {
	return root.classList.contains('dark') || root.getAttribute('data-theme') === 'dark'
		? 'dark'
		: 'light';
}

const FRAME_STYLE =
	'<style>html,body{overflow:hidden}@media(max-width:767px){html,body{overflow:auto}}</style>';

const DROP_GUARD_SCRIPT = `<script>(function(){function guard(e){var t=e.dataTransfer;if(t&&Array.prototype.indexOf.call(t.types||[],'Files')!==-1)e.preventDefault();}document.addEventListener('dragover',guard,true);document.addEventListener('drop',guard,true);})();</script>`;

// Jumps inside a document that has no scroll room of its own must scroll the page around it.
const SCROLL_SCRIPT = `<script>(function(){
function noRoom(){var d=document.documentElement;return d.scrollHeight-d.clientHeight<=8;}
function post(top,bottom,block){parent.postMessage({type:'tv-scroll-to',top:top,bottom:bottom,block:block},'*');}
function rendered(el){return !!(el.getClientRects&&el.getClientRects().length);}
function decode(s){try{return decodeURIComponent(s);}catch(e){return s;}}
function byName(n){var as=document.getElementsByTagName('a');for(var i=0;i<as.length;i++){if(as[i].getAttribute('name')===n)return as[i];}return null;}
function find(id){return document.getElementById(id)||document.getElementById(decode(id))||byName(id)||byName(decode(id));}
function openDetails(el){for(var p=el.parentElement;p;p=p.parentElement){if(p.tagName==='DETAILS'&&!p.open){var s=p.querySelector(':scope>summary');if(s!==el)p.open=true;}}}
document.addEventListener('click',function(e){
var a=e.target&&e.target.closest?e.target.closest('a[href]'):null;if(!a)return;
var href=a.getAttribute('href')||'';if(href.charAt(0)!=='#')return;var room=!noRoom();
setTimeout(function(){if(e.defaultPrevented||room)return;var frag=href.slice(1);
var t=frag?find(frag):null;if(!t){if(frag===''||frag.toLowerCase()==='top')post(0,0,'start');return;}
openDetails(t);if(!rendered(t))return;var r=t.getBoundingClientRect();post(r.top,r.bottom,'start');},0);
});
function scroller(el){for(var p=el.parentElement;p;p=p.parentElement){var o=getComputedStyle(p).overflowY;if((o==='auto'||o==='scroll')&&p.scrollHeight>p.clientHeight)return p;}return document.scrollingElement||document.documentElement;}
var native=Element.prototype.scrollIntoView;
Element.prototype.scrollIntoView=function(arg){
var r=native.apply(this,arguments);if(!noRoom()||!rendered(this))return r;
var el=this,block=arg===false?'end':(arg&&typeof arg==='object'?(arg.block||'start'):'start');
var s=scroller(el),done=false,frames=0,last=s.scrollTop,still=0;
function finish(){if(done)return;done=true;var b=el.getBoundingClientRect();post(b.top,b.bottom,block);}
if('onscrollend' in window){s.addEventListener('scrollend',finish,{once:true});}
(function tick(){if(done)return;if(++frames>120)return finish();var now=s.scrollTop;still=now===last?still+1:0;last=now;if(still>=2)return finish();requestAnimationFrame(tick);})();
return r;};
})();</script>`;

function bootScript(gen: number, fontSize: number | null): string {
	return `<script>(function(){
var G=${JSON.stringify(gen)},S=${JSON.stringify(fontSize)};
parent.postMessage({type:'tv-boot',gen:G},'*');
var last=0,pending=false,delta=null,innerH=window.innerHeight,viewport=false,observers=[];
window.addEventListener('resize',function(){if(viewport)return;if(window.innerHeight!==innerH){innerH=window.innerHeight;delta=document.documentElement.scrollHeight-last;}});
function report(){if(viewport||pending)return;pending=true;requestAnimationFrame(function(){pending=false;if(viewport)return;
var h=document.documentElement.scrollHeight;if(Math.abs(h-last)>4){last=h;var d=delta;delta=null;parent.postMessage({type:'tv-dash-resize',height:h,viewportDelta:d,gen:G},'*');}});}
function install(){
if(typeof ResizeObserver!=='undefined'){var ro=new ResizeObserver(report);ro.observe(document.documentElement);if(document.body)ro.observe(document.body);observers.push(ro);}
var mo=new MutationObserver(report);mo.observe(document.documentElement,{childList:true,subtree:true,attributes:true,characterData:true});observers.push(mo);
if(S!==null&&document.body)document.body.style.fontSize=S+'px';
document.addEventListener('toggle',report,true);document.addEventListener('load',report,true);
if(document.fonts&&document.fonts.ready)document.fonts.ready.then(report);
window.addEventListener('load',report);report();}
if(document.body)install();else document.addEventListener('DOMContentLoaded',install);
window.addEventListener('message',function(e){
if(e.source!==window.parent)return;var m=e.data;if(!m||m.gen!==G)return;
if(m.type==='tv-request-measure'){last=-10;report();}
else if(m.type==='tv-viewport-mode'){viewport=true;observers.forEach(function(o){o.disconnect();});observers=[];
var st=document.createElement('style');st.textContent='html,body{overflow:auto!important}body{padding:0!important;margin:0!important}';(document.head||document.documentElement).appendChild(st);}
});
})();</script>`;
}

function themeText(theme: FrameTheme): string {
	return (
		`<script>document.documentElement.setAttribute('data-theme',${JSON.stringify(theme)});</script>` +
		`<style>:root{background-color:var(--tv-bg,${frameBackground(theme)})}</style>`
	);
}

const OPEN_HEAD = /<head\b[^>]*>/i;
const CLOSE_HEAD = /<\/head\s*>/i;
const MENTIONS_FONT_SIZE = /(['"])tv-fontsize\1/;

/** The document text as it goes into a frame; messages carry `gen` so old frames are told apart. */
export function frameDocument(
	text: string,
	theme: string,
	fontSize: number | null = null,
	gen = 0,
	pinBase = true
): string {
	const pinned = pinBase ? pinFrameBase(text) : text;
	const size = fontSize !== null && MENTIONS_FONT_SIZE.test(text) ? fontSize : null;
	const injected = FRAME_STYLE + DROP_GUARD_SCRIPT + SCROLL_SCRIPT + bootScript(gen, size);
	const themed = theme === 'dark' || theme === 'light' ? themeText(theme) : '';
	const open = OPEN_HEAD.exec(pinned);
	const close = CLOSE_HEAD.exec(pinned);
	if (!open && !close) return themed + injected + pinned;
	const themeAt = open ? open.index + open[0].length : 0;
	const injectAt = close ? close.index : 0;
	// At one position the theme goes first, as it does in front of a document without a head.
	const [first, second] =
		themeAt <= injectAt
			? [
					{ at: themeAt, text: themed },
					{ at: injectAt, text: injected }
				]
			: [
					{ at: injectAt, text: injected },
					{ at: themeAt, text: themed }
				];
	return (
		pinned.slice(0, first.at) +
		first.text +
		pinned.slice(first.at, second.at) +
		second.text +
		pinned.slice(second.at)
	);
}

export interface FrameHeightReport {
	height: number;
	viewportDelta: number | null;
}

export interface FrameHeightState {
	next(report: FrameHeightReport): { height: number | null; viewportMode: boolean };
	reset(): void;
}

/**
 * Turns height reports into frame heights. A document sized in viewport units grows whenever its
 * frame grows; two viewport-driven changes in a row give it a fixed frame it scrolls inside.
 */
export function frameHeightState(): FrameHeightState {
	let lastHeight: number | null = null;
	let pendingOscillation = false;
	let viewportMode = false;
	return {
		next({ height, viewportDelta }) {
			if (viewportMode) return { height: null, viewportMode: true };
			if (lastHeight === null) {
				lastHeight = height;
				return { height, viewportMode: false };
			}
			if (viewportDelta !== null && Math.abs(viewportDelta) > 1) {
				if (pendingOscillation) {
					viewportMode = true;
					return { height: null, viewportMode: true };
				}
				pendingOscillation = true;
			} else if (viewportDelta !== null) {
				pendingOscillation = false;
			}
			lastHeight = height;
			return { height, viewportMode: false };
		},
		reset() {
			lastHeight = null;
			pendingOscillation = false;
			viewportMode = false;
		}
	};
}

const SCROLL_CONTAINER = 'main.overflow-y-auto';
const OUTER_TOP_MARGIN = 120;

/**
 * Scrolls the page around a frame so a range inside it (frame viewport coordinates) shows. Only
 * for a jump the user just asked for in that frame: a document cannot scroll the page on its own.
 */
export function scrollOuterTo(
	frame: HTMLElement,
	top: number,
	bottom: number,
	block: string
): void {
	const active = (navigator as Navigator & { userActivation?: { isActive: boolean } })
		.userActivation;
	if (active && !active.isActive) return;
	if (document.activeElement !== frame) return;
	const container = frame.closest<HTMLElement>(SCROLL_CONTAINER);
	const frameTop = frame.getBoundingClientRect().top;
	const viewTop = container ? container.getBoundingClientRect().top : 0;
	const viewHeight = container ? container.clientHeight : window.innerHeight;
	const scrolled = container ? container.scrollTop : window.scrollY;
	const maxScroll = container
		? container.scrollHeight - container.clientHeight
		: document.documentElement.scrollHeight - window.innerHeight;
	const rangeTop = frameTop + top - viewTop;
	const rangeBottom = frameTop + bottom - viewTop;
	let target: number;
	if (block === 'nearest') {
		const visible = rangeTop >= 0 && rangeBottom <= viewHeight;
		const covers = rangeTop <= 0 && rangeBottom >= viewHeight;
		if (visible || covers) return;
		target = rangeTop < 0 ? scrolled + rangeTop : scrolled + rangeBottom - viewHeight;
	} else if (block === 'center') {
		target = scrolled + (rangeTop + rangeBottom) / 2 - viewHeight / 2;
	} else if (block === 'end') {
		target = scrolled + rangeBottom - viewHeight;
	} else {
		target = scrolled + rangeTop - OUTER_TOP_MARGIN;
	}
	const clamped = Math.max(0, Math.min(Math.max(0, maxScroll), target));
	(container ?? window).scrollTo({ top: clamped, behavior: 'smooth' });
}

/** Calls back with the height a frame may take, now and whenever it changes; answers the stop. */
export function observeFrameViewport(
	frame: HTMLElement,
	callback: (height: number) => void
): () => void {
	const holder = frame.parentElement;
	const container = frame.closest<HTMLElement>(SCROLL_CONTAINER);
	if (!holder) return () => {};
	if (container) {
		const measure = () => {
			const style = getComputedStyle(container);
			const contentTop =
				container.getBoundingClientRect().top + (parseFloat(style.paddingTop) || 0);
			const offset = holder.getBoundingClientRect().top - contentTop + container.scrollTop;
			callback(container.clientHeight - offset);
		};
		measure();
		if (typeof ResizeObserver === 'undefined') return () => {};
		const observer = new ResizeObserver(measure);
		observer.observe(container);
		const child = Array.from(container.children).find((c) => c.contains(frame));
		if (child) observer.observe(child);
		return () => observer.disconnect();
	}
	const measure = () => {
		holder.style.height = `${window.innerHeight}px`;
		const rest = document.body.scrollHeight - holder.getBoundingClientRect().height;
		callback(window.innerHeight - rest);
	};
	measure();
	window.addEventListener('resize', measure);
	return () => window.removeEventListener('resize', measure);
}
