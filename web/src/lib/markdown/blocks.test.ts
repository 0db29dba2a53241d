import { expect, test } from 'vitest';
import { topLevelBlocks } from './blocks';

test.each([
	['<p>a<br>b</p> <table><tr><td>x</td></tr></table>\n<hr>', ['p', 'table', 'hr']],
	['<pre><code>&lt;div&gt; <b></code></pre><p title="a>b">t</p>', null],
	['<script>if (a < b) {}</script><div><div>x</div></div>', ['script', 'div']],
	['<p><!-- c --> x', null],
	['<p>a</span></p>', null]
])('%j', (html, names) => {
	const blocks = topLevelBlocks(html);
	expect(blocks && blocks.map((b) => b.name)).toEqual(names);
});
